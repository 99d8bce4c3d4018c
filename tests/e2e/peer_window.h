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
// UTF-16 text as UTF-8, for a terminal or a log.
std::string Utf8(const std::wstring& text);
// Shift-JIS (code page 932) bytes as a reader can take them in a failure message: the text in
// UTF-8 in quotes, then the bytes in hex, e.g. "排他制御 ON" [94 72 91 BC 90 A7 8C E4 20 4F 4E].
std::string Readable(const std::string& shiftJis);
