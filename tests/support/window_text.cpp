/*
 * Reads a window's text and class name, and turns a label's text into a number, with -1 for
 * anything but one to ten digits.
 */
#include "tests/support/window_text.h"

#include <cctype>

std::string WindowText(HWND hwnd)
{
    char text[256] = {};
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
        // tolower is undefined for negative values other than EOF, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

long long CountShown(HWND hwndLabel)
{
    const std::string text = WindowText(hwndLabel);
    // Ten digits at most, so the sum below cannot overflow a long long.
    if (text.empty() || text.size() > 10)
        return -1;
    long long count = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        // "42" goes 0, 4, 42.
        count = count * 10 + (c - '0');
    }
    return count;
}
