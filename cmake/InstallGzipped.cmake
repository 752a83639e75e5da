# Files installed compressed, as Debian installs manual pages and changelogs, with the
# project's version written in where they say @PROJECT_VERSION@.
find_program(MIRVANE_GZIP gzip REQUIRED)

# mirvane_install_gzipped(TARGET SOURCE INSTALLED_NAME DESTINATION): SOURCE (relative to
# the calling folder) becomes DESTINATION/INSTALLED_NAME, made by the target TARGET.
function(mirvane_install_gzipped target source installed destination)
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/${source})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${source} ${configured} @ONLY)
  set(packed ${CMAKE_CURRENT_BINARY_DIR}/${installed})
  add_custom_command(OUTPUT ${packed}
    COMMAND ${MIRVANE_GZIP} -9 -n -c ${configured} > ${packed}
    DEPENDS ${configured} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION ${destination})
endfunction()
