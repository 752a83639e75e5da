// The window tests' own main: Qt's offscreen platform and the application object must
// exist before any widget. This main takes the place of gtest_main's.

#include "Application.h"
#include "EmfConverter.h"

#include <gtest/gtest.h>

#include <QtGlobal>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    mirvane::TApplication application;
    mirvane::Application->Initialize();
    mirvane::Application->Title = "Mirvane V1.0";  // as the program's entry block sets it
    // The converter the build made; the tests live in another folder than the programs.
    mirvane::UseEmfConverter(MIRVANE_BIN_DIR "/mirvane-emf2svg", std::chrono::seconds(20));
    return RUN_ALL_TESTS();
}
