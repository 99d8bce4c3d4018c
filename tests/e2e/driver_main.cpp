// The end-to-end driver: GoogleTest cases that start the program as a separate process and
// check it from outside. Usage: e2e_driver [gtest flags] <path of multithread_example.exe>
#include <gtest/gtest.h>

#include <cstdio>

#include "app_process.h"
#include "driver_main.h"

std::string g_appPath;

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s [gtest flags] <multithread_example.exe>\n", argv[0]);
        return 2;
    }
    g_appPath = WindowsPath(argv[1]);
    return RUN_ALL_TESTS();
}
