/*
 * Queries windows through their handles and turns what comes back into values a test can compare
 * or print. Text is requested with a timed message, so a hung window yields nullopt instead of
 * blocking the caller; ReadCount builds on ReadText, and Readable on Utf8. The functions share no
 * state and can be called in any order.
 */
#include "peer_window.h"

#include <cstdio>
#include <cstdlib>

namespace
{

// Generous: the program's UI thread may be busy with a long queue of reports.
constexpr UINT kAnswerTimeoutMs = 10000;

} // namespace

std::optional<std::string> ReadText(HWND hwnd)
{
    char text[256] = {};
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                             kAnswerTimeoutMs, &length))
        return std::nullopt;
    // The reply is a length from the other window, so it is capped to the buffer: a reply of 300
    // yields 255 characters.
    return std::string(text, length < sizeof(text) ? length : sizeof(text) - 1);
}

std::optional<std::wstring> ReadWideText(HWND hwnd)
{
    wchar_t text[256] = {};
    DWORD_PTR length = 0;
    // WM_GETTEXT takes its size in characters, so this passes 256, not the 512 bytes of the array.
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, sizeof(text) / sizeof(text[0]), reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &length))
        return std::nullopt;
    return std::wstring(text, length < 256 ? length : 255);
}

std::optional<unsigned long> ReadCount(HWND hwnd)
{
    const std::optional<std::string> text = ReadText(hwnd);
    // Ten digits are enough for 4294967295, the largest 32-bit count.
    if (!text || text->empty() || text->size() > 10)
        return std::nullopt;
    // strtoul alone would accept "-1", " 7" or "12a", so every character must be a digit first.
    for (char c : *text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return std::strtoul(text->c_str(), nullptr, 10);
}

std::string ClassNameOf(HWND hwnd)
{
    char name[256] = {};
    const int length = GetClassNameA(hwnd, name, sizeof(name));
    return std::string(name, length > 0 ? length : 0);
}

RECT RectInParent(HWND hwnd)
{
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    if (HWND hwndParent = GetParent(hwnd))
        MapWindowPoints(HWND_DESKTOP, hwndParent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

POINT ScreenCentre(HWND hwnd)
{
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

std::string Utf8(const std::wstring& text)
{
    // The first call only measures. With an explicit length no terminator is counted, and empty
    // text gives 0, hence an empty result.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                            nullptr);
    return utf8;
}

std::string Readable(const std::string& shiftJis)
{
    // Code page 932 by name, not the caller's ANSI page, so the text reads the same anywhere.
    const int length = MultiByteToWideChar(932, 0, shiftJis.data(), static_cast<int>(shiftJis.size()), nullptr, 0);
    std::wstring wide(length > 0 ? length : 0, L'\0');
    if (length > 0)
        MultiByteToWideChar(932, 0, shiftJis.data(), static_cast<int>(shiftJis.size()), wide.data(), length);
    std::string readable = "\"";
    readable += Utf8(wide);
    readable += "\" [";
    for (std::size_t i = 0; i < shiftJis.size(); ++i)
    {
        char hex[4];
        // Without the cast a signed char such as 0x94 would widen to FFFFFF94 and be cut short by
        // the buffer, which holds a space, two digits and the terminator.
        std::snprintf(hex, sizeof(hex), i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(shiftJis[i]));
        readable += hex;
    }
    return readable + "]";
}
