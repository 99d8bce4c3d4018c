/*
 * Reads a window's text and class name through the ANSI calls into fixed buffers, and turns the
 * bytes into something a check can compare or print. The count is read from the window's text, so
 * a window without text and a label with other words both give -1.
 */
#include "scenarios/support/window_text.h"

#include <cctype>
#include <cstdio>

#include "scenarios/support/expected_texts.h"

std::string WindowText(HWND hwnd)
{
    char text[256] = {};
    // The length leaves out the terminator, so longer text is cut to 255 bytes, and a failed call
    // gives 0 and an empty string.
    const int length = GetWindowTextA(hwnd, text, static_cast<int>(sizeof(text)));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string ClassName(HWND hwnd)
{
    char name[256] = {};
    const int length = GetClassNameA(hwnd, name, static_cast<int>(sizeof(name)));
    return std::string(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool SameClassName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // Without the casts, a Shift-JIS byte could reach tolower as a negative value, which it
        // does not accept.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

long long CountShown(HWND hwndLabel)
{
    const std::string text = WindowText(hwndLabel);
    // Ten digits at most, so the sum below cannot overflow: 9999999999 still fits.
    if (text.empty() || text.size() > 10)
        return -1;
    long long count = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        count = count * 10 + (c - '0');
    }
    return count;
}

std::string ShownText(const std::string& bytes)
{
    std::string text = "\"";
    for (const char c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\')
        {
            text += c;
            continue;
        }
        // Room for a backslash, x, two hex digits and the terminator.
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
        text += escaped;
    }
    text += '"';
    struct Known
    {
        const std::string& bytes;
        const char* reading;
    };
    const Known known[] = {
        {kGuardOnCaption, "排他制御 ON"},     {kGuardOffCaption, "排他制御 OFF"},
        {kGuardSwitchingCaption, "排他制御 ..."}, {kEqualCaption, "ｶｳﾝﾀ == 10"},
        {kUnequalCaption, "ｶｳﾝﾀ != 10"},
    };
    for (const Known& k : known)
    {
        if (bytes == k.bytes)
            return text + " (" + k.reading + ")";
    }
    return text;
}
