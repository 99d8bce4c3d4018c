// The explorer's tables under node: the host's tests of them, in WebAssembly.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The scenarios' fibers switch by asyncify, which unwinds main's own stack on the way: a value
    // main returns after that is lost, and node would exit with 0 whatever failed. exit() ends the
    // program with it from wherever it stands.
    std::exit(RUN_ALL_TESTS());
}
