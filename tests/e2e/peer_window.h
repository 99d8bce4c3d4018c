// Reading another process's windows the way any peer program can: window messages with a
// timeout (a control's text cannot be had with GetWindowTextA across processes) and the
// window manager's own queries.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The text as the ANSI bytes of the caller's code page; nullopt if the window did not answer.
std::optional<std::string> ReadText(HWND hwnd);
// The same text in UTF-16, as the system itself holds it.
std::optional<std::wstring> ReadWideText(HWND hwnd);
// A count label's number; nullopt if the text is not a plain decimal number.
std::optional<unsigned long> ReadCount(HWND hwnd);
std::string ClassNameOf(HWND hwnd);
// The window's rectangle in its parent's client coordinates (the screen for a top-level one).
RECT RectInParent(HWND hwnd);
// The centre of the window on the screen.
POINT ScreenCentre(HWND hwnd);
