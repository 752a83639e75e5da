// The program's entry block. The command line is ignored.

#include "Application.h"
#include "Mirvane1_Main.h"
#include "TemporaryFiles.h"

int main() {
    using namespace mirvane;
    // A save in progress when the session ends or the program is interrupted leaves no
    // temporary file behind.
    RemoveTemporariesOnSignals();
    TApplication application;
    Application->Initialize();
    Application->Title = "Mirvane V1.0";
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
