// The program's entry block. The command line is ignored.

#include "Application.h"
#include "Mirvane1_Main.h"

int main() {
    using namespace mirvane;
    TApplication application;
    Application->Initialize();
    Application->Title = "Mirvane V1.0";
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
