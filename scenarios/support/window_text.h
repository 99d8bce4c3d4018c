// Reading what a window shows, as a peer process would.
#pragma once

#include <string>

#include "platform/platform.h"

// The window's text as bytes (Shift-JIS stays as it is); empty for a window that is gone.
std::string WindowText(HWND hwnd);
// The window's class name as the system reports it.
std::string ClassName(HWND hwnd);
// Class names compare without regard to case, as the system does ("Static" is "STATIC").
bool SameClassName(const std::string& a, const std::string& b);
// The number a count label shows; -1 when its text is not a plain decimal number.
long long CountShown(HWND hwndLabel);
// A text for a failure message: quoted, with the bytes outside printable ASCII as \xNN, and,
// for one of the program's captions, what it reads as.
std::string ShownText(const std::string& bytes);
