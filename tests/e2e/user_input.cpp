/*
 * Builds mouse and keyboard events and hands each gesture to SendInput as one array, so that other
 * input cannot fall between its events. Both gestures succeed only if the system accepted the
 * whole array.
 */
#include "user_input.h"

namespace
{

// Absolute mouse coordinates run from 0 to 65535 across the primary screen; aim at the
// middle of the pixel so that rounding lands on it.
LONG Normalised(LONG pixel, int screenSize)
{
    // On a screen 1920 wide, pixel 0 gives 65536 / 3840 = 17 and pixel 1919 gives 65518, both
    // inside the range.
    return static_cast<LONG>(((2LL * pixel + 1) * 65536) / (2LL * screenSize));
}

INPUT MouseInput(DWORD flags, POINT screenPoint)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = Normalised(screenPoint.x, GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = Normalised(screenPoint.y, GetSystemMetrics(SM_CYSCREEN));
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
    return input;
}

} // namespace

bool ClickAt(POINT screenPoint)
{
    INPUT inputs[] = {
        MouseInput(MOUSEEVENTF_MOVE, screenPoint),
        MouseInput(MOUSEEVENTF_LEFTDOWN, screenPoint),
        MouseInput(MOUSEEVENTF_LEFTUP, screenPoint),
    };
    const UINT count = sizeof(inputs) / sizeof(inputs[0]);
    return SendInput(count, inputs, sizeof(INPUT)) == count;
}

bool PressAltF4()
{
    INPUT inputs[4] = {};
    // The first two entries are presses and the last two releases, so Alt stays down around the
    // whole F4 stroke and no key is left held.
    const WORD keys[] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
    for (int i = 0; i < 4; ++i)
    {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.wScan = static_cast<WORD>(MapVirtualKeyA(keys[i], MAPVK_VK_TO_VSC));
        inputs[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    return SendInput(4, inputs, sizeof(INPUT)) == 4;
}
