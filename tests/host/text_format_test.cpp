// wsprintfA: Windows' conversions, with 32-bit "l" arguments and the 1024-byte limit.
#include <gtest/gtest.h>

#include <string>

#include "recording_window.h"

namespace
{

TEST(WsprintfA, FormatsLikeUser32)
{
    char out[1100];
    const auto check = [&](const char* expected, int length) {
        EXPECT_STREQ(out, expected);
        EXPECT_EQ(length, static_cast<int>(std::string(expected).size())) << expected;
    };
    check("0", wsprintfA(out, "%u", 0u));
    check("4294967295", wsprintfA(out, "%u", 0xFFFFFFFFu));
    check("-2147483648", wsprintfA(out, "%d", static_cast<int>(0x80000000)));
    check("-7 12", wsprintfA(out, "%i %d", -7, 12));
    check("3000000000", wsprintfA(out, "%lu", static_cast<DWORD>(3000000000u)));
    check("-5", wsprintfA(out, "%ld", static_cast<LONG>(-5)));
    check("ff FF 0xff", wsprintfA(out, "%x %X %#x", 255u, 255u, 255u));
    check("[   42][42   ][00042][007]", wsprintfA(out, "[%5u][%-5d][%05d][%.3u]", 42u, 42, 42, 7u));
    check("a=\x94\x72 b=(null) c=ab", wsprintfA(out, "a=%s b=%s c=%.2s", "\x94\x72", static_cast<const char*>(nullptr), "abc"));
    check("x%y z", wsprintfA(out, "x%%y %c", 'z'));
    check("", wsprintfA(out, ""));
}

TEST(WsprintfA, OutputStopsAt1023BytesAndAZero)
{
    const std::string longText(2000, 'q');
    char out[1100];
    out[1023] = 'X';
    out[1024] = 'X';
    const int stored = wsprintfA(out, "%s", longText.c_str());
    EXPECT_EQ(out[1023], '\0');
    EXPECT_EQ(out[1024], 'X');
    EXPECT_EQ(std::string(out), longText.substr(0, 1023));
    // For a cut output Windows promises only a value less than the whole output's length (Wine
    // gives 1024, the stand-in the 1023 characters stored).
    EXPECT_LT(stored, 2000);
}

} // namespace
