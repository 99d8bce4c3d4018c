// Scenarios for the explorer with the program's window: either the whole program, WinMain on the
// scenario's own thread (the UI thread) driven by a peer thread the way another program would
// drive it, or the test itself as the UI thread of the program's window procedure and monitor.
#pragma once

#include "platform/host/explorer.h"

// What the peer does once the main window has its controls: click the button so many times,
// each time waiting until the caption shows the new mode, then close the window, either at once
// or only after both workers have run their cycles.
struct PeerScript
{
    int clicks = 0;
    bool closeOnceWorkersParked = true;
};

// The peer's thread procedure, for naming it in the trace.
unsigned WINAPI PeerMain(void* script);

// Runs the program with a peer following the script, and checks what must hold once the
// window is closed: exit code 0, the main window gone on the UI thread, both workers joined,
// the counter back at 10, no handle left, and no report tallied after the window was destroyed.
void RunProgramWithPeer(const PeerScript& script);

// The test as the UI thread: the main window's class with MainWndProc, the three controls the
// monitor writes, the monitor with its two workers; then `clicks` times: wait for a report,
// show it, and click the button (SendMessageA with BM_CLICK). Once both workers have run their
// cycles, the reports left are shown and the workers stopped as WinMain stops them. Checks that
// the counter is back at 10 and that no handle is left. Each worker must run a cycle per click.
void ClickWhileWorkersRun(int clicks);

// Sees the program's tallies and skip flag between steps and adds what the UI thread made of
// each report to the trace; remembers the tallies when the main window is destroyed.
void ObserveProgram(const ExploreEvent& event);
// Forgets what the observer saw in the previous replay.
void ResetProgramObserver();

// An exploration of the whole program: the peer named, the observer in place.
struct Exploration;
Exploration ProgramExploration(const char* title, int preemptions, int cycles);
