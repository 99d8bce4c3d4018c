// The main window: its five controls, its window procedure and the program's entry.
#pragma once

#include "platform/platform.h"

class CounterMonitor;

// Control identifiers, also the order-independent way to find each control.
enum : int
{
    IDC_EQUAL_LABEL = 101,
    IDC_UNEQUAL_LABEL = 102,
    IDC_EQUAL_COUNT = 103,
    IDC_UNEQUAL_COUNT = 104,
    IDC_GUARD_BUTTON = 105,
};

// The one monitor, made right after the main window; null if it could not be allocated.
extern CounterMonitor* g_monitor;
// Set by a mode switch: the next report tagged with the current mode is dropped.
extern BYTE g_skipNextReport;

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the class, opens the window and runs the message loop until it is closed.
// Declared by the platform header as every Windows program's entry.
// int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
