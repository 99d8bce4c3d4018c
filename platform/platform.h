// The one header through which race/ and monitor/ reach the operating system.
// On Windows it is the real API; elsewhere it is our in-memory stand-in with the same
// names, types and constants, so the same sources build and run on both.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <process.h>
#else
#include "platform/host/win32_host.h"
#endif
