// Scenarios for the explorer with the program's window: either the whole program, WinMain on the
// scenario's own thread (the UI thread) closed by a peer thread the way another program would
// close it, or the test itself as the UI thread of the program's window procedure and monitor.
#pragma once

#include "explorer/explorer.h"

// Runs the program while a peer thread posts WM_CLOSE as soon as the main window has its
// controls (with `clickFirst`, after a click on the button that it sends and waits for), and
// checks what must hold once the window is closed: exit code 0, the main window gone on the UI
// thread, both workers joined, the counter back at 10, no handle left, no report tallied after
// the window was destroyed, and the click's switch of mode.
void CloseByAPeer(bool clickFirst = false);

// The test as the UI thread: the main window's class with MainWndProc, the three controls the
// monitor writes, the monitor with its two workers; then `clicks` times: wait for a report,
// show it, and click the button (SendMessageA with BM_CLICK). Once both workers have run their
// cycles, the reports left are shown and the workers stopped as WinMain stops them. Checks that
// the counter is back at 10 and that no handle is left. Each worker must run a cycle per click.
void ClickWhileWorkersRun(int clicks);

// An exploration with the program's window: the peer named, and an observer that adds to the
// trace what the UI thread made of each report.
struct Exploration;
Exploration ProgramExploration(const char* title, int preemptions, int cycles);
