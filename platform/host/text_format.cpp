// wsprintfA: the user32 formatter, with Windows' sizes (an "l" argument is 32 bits) and
// its limit of 1024 bytes of output, the terminating zero included.
#include <cstdarg>
#include <cstddef>

#include "platform/host/win32_host.h"

namespace
{

constexpr std::size_t kMaxOutput = 1024;

class Output
{
public:
    explicit Output(char* buffer) : buffer(buffer), length(0) {}

    void Put(char c)
    {
        if (length < kMaxOutput - 1)
            buffer[length++] = c;
    }
    void Repeat(char c, int count)
    {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
    int Finish()
    {
        buffer[length] = '\0';
        return static_cast<int>(length);
    }

private:
    char* buffer;
    std::size_t length;
};

struct Field
{
    bool leftAlign = false;
    bool zeroPad = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
};

// Writes text (of `length` bytes) padded to the field width.
void PutField(Output& out, const Field& field, const char* prefix, const char* text, int length)
{
    int prefixLength = 0;
    while (prefix[prefixLength] != '\0')
        ++prefixLength;
    const int padding = field.width > length + prefixLength ? field.width - length - prefixLength : 0;
    if (!field.leftAlign && !field.zeroPad)
        out.Repeat(' ', padding);
    for (int i = 0; i < prefixLength; ++i)
        out.Put(prefix[i]);
    if (!field.leftAlign && field.zeroPad)
        out.Repeat('0', padding);
    for (int i = 0; i < length; ++i)
        out.Put(text[i]);
    if (field.leftAlign)
        out.Repeat(' ', padding);
}

void PutNumber(Output& out, const Field& field, DWORD magnitude, bool negative, unsigned base, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[16];
    int count = 0;
    do
    {
        reversed[count++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    char text[48];
    int length = 0;
    for (int i = count; i < field.precision && length < 32; ++i)
        text[length++] = '0';
    while (count > 0)
        text[length++] = reversed[--count];
    const char* prefix = negative ? "-" : field.alternate && base == 16 ? (upper ? "0X" : "0x") : "";
    PutField(out, field, prefix, text, length);
}

} // namespace

int wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Output out(buffer);
    for (const char* p = format; *p != '\0'; ++p)
    {
        if (*p != '%')
        {
            out.Put(*p);
            continue;
        }
        ++p;
        Field field;
        for (;; ++p)
        {
            if (*p == '-')
                field.leftAlign = true;
            else if (*p == '0')
                field.zeroPad = true;
            else if (*p == '#')
                field.alternate = true;
            else
                break;
        }
        while (*p >= '0' && *p <= '9')
            field.width = field.width * 10 + (*p++ - '0');
        if (*p == '.')
        {
            field.precision = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p)
                field.precision = field.precision * 10 + (*p - '0');
        }
        // "l" and "h" change nothing here: every integer argument is 32 bits, as on Windows.
        while (*p == 'l' || *p == 'h')
            ++p;
        switch (*p)
        {
        case 'd':
        case 'i':
        {
            const int value = va_arg(arguments, int);
            const DWORD magnitude = value < 0 ? 0u - static_cast<DWORD>(value) : static_cast<DWORD>(value);
            PutNumber(out, field, magnitude, value < 0, 10, false);
            break;
        }
        case 'u':
            PutNumber(out, field, va_arg(arguments, unsigned), false, 10, false);
            break;
        case 'x':
        case 'X':
            PutNumber(out, field, va_arg(arguments, unsigned), false, 16, *p == 'X');
            break;
        case 'c':
        {
            const char c = static_cast<char>(va_arg(arguments, int));
            PutField(out, field, "", &c, 1);
            break;
        }
        case 's':
        {
            const char* text = va_arg(arguments, const char*);
            if (text == nullptr)
                text = "(null)";
            int length = 0;
            while (text[length] != '\0' && (field.precision < 0 || length < field.precision))
                ++length;
            PutField(out, field, "", text, length);
            break;
        }
        case '\0':
            --p;
            break;
        default:
            // "%%" and anything unknown: the character itself.
            out.Put(*p);
            break;
        }
    }
    va_end(arguments);
    return out.Finish();
}
