// The main of every test program. Tests leave detached stream threads behind as the program
// does (a thread closing its connection after the test has seen the stream end), so the test
// programs end the way the program ends: without tearing down static objects and library
// state (OpenSSL's exit cleanup) under those threads.
#include <gtest/gtest.h>

#include "cli/process_end.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    corvdesk::cli::end_process(RUN_ALL_TESTS());
}
