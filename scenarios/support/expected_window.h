// The main window as a peer must find it: its class and title, the controls' ids, and each
// control in creation order. Written out here apart from the program's own constants, so a
// wrong value there cannot hide in both places. Header only: the end-to-end programs, which
// know the program only from outside, use it too.
#pragma once

#include <string>

#include "scenarios/support/expected_texts.h"

inline const char kMainClassName[] = "mirvantol";
inline const char kMainTitle[] = "MultiThread example";

namespace expected
{

// The ids a peer finds the controls by (GetDlgItem).

constexpr int IDC_EQUAL_LABEL = 101;
constexpr int IDC_UNEQUAL_LABEL = 102;
constexpr int IDC_EQUAL_COUNT = 103;
constexpr int IDC_UNEQUAL_COUNT = 104;
constexpr int IDC_GUARD_BUTTON = 105;

struct Control
{
    int id;
    const char* className; // as the system reports it
    unsigned long style;
    std::string text;
    std::wstring wideText; // what the bytes read as in code page 932
    long left, top, right, bottom; // in the main window's client area
};

// In the order they are made, which is also the order of the parent's child list.
inline const Control kControls[] = {
    {IDC_EQUAL_LABEL, "Static", 0x50000002, kEqualCaption, L"\xFF76\xFF73\xFF9D\xFF80 == 10", 20, 20, 120, 50},
    {IDC_UNEQUAL_LABEL, "Static", 0x50000002, kUnequalCaption, L"\xFF76\xFF73\xFF9D\xFF80 != 10", 20, 60, 120, 90},
    {IDC_GUARD_BUTTON, "Button", 0x50000000, kGuardOnCaption, L"\x6392\x4ED6\x5236\x5FA1 ON", 260, 20, 370, 50},
    {IDC_UNEQUAL_COUNT, "Static", 0x50000002, "0", L"0", 140, 60, 240, 90},
    {IDC_EQUAL_COUNT, "Static", 0x50000002, "0", L"0", 140, 20, 240, 50},
};

} // namespace expected
