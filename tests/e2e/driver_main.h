#pragma once

#include <string>

// The program under test, as CreateProcessA takes it.
extern std::string g_appPath;
