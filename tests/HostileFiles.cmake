# The hostile picture files: their generator, and a peak-memory check of loading each.
find_package(ZLIB REQUIRED)
add_executable(make_hostile ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/hostile/make_hostile.cpp)
target_include_directories(make_hostile PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(make_hostile PRIVATE mirvane_graphics PNG::PNG JPEG::JPEG ZLIB::ZLIB)
set_target_properties(make_hostile PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

# Peak memory means nothing under the sanitizers, whose shadow memory dwarfs the program's.
if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  add_executable(peak_load ${CMAKE_CURRENT_SOURCE_DIR}/tools/peak_load.cpp)
  target_link_libraries(peak_load PRIVATE mirvane_graphics)
  set_target_properties(peak_load PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  file(GLOB hostile_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/hostile/*.*)
  list(FILTER hostile_files EXCLUDE REGEX "\\.cpp$")
  foreach(file ${hostile_files})
    get_filename_component(name ${file} NAME)
    add_test(NAME HostilePeakMemory.${name} COMMAND peak_load 64 ${file})
  endforeach()
endif()
