// The host build's process entry: what the Windows start-up code does before WinMain.
#include "platform/platform.h"

int main()
{
    char commandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
