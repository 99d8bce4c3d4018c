// Input as a user makes it, through SendInput: the target program gets hardware messages
// through its own input queue, hit testing and focus included.
#pragma once

#include <windows.h>

// Moves the mouse to the screen point and clicks the left button there. Returns false if
// the system did not take the input.
bool ClickAt(POINT screenPoint);
// Alt+F4 on the keyboard, to the window that has the focus.
bool PressAltF4();
