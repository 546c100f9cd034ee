/*
 * Lets a test case start its own binary again under a wrapper script, filtered to that one case. A
 * marker variable in the child's environment tells the second run to go on to the test body
 * instead of starting yet another child.
 */
#include "support/private_keyring.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace corvdesk::test {
namespace {

constexpr const char* kMarker = "CORVDESK_TEST_PRIVATE_KEYRING";

}  // namespace

bool inside_private_keyring() {
    // The bus address alone proves nothing, since an ordinary desktop session sets it too; the
    // marker alone would not show that a bus is there.
    return std::getenv(kMarker) != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

void rerun_in_private_keyring(std::chrono::milliseconds timeout) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(info, nullptr);
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string script = std::string(CORVDESK_SOURCE_DIR) + "/scripts/with-keyring.sh";

    ProcessOptions options;
    options.env = {{kMarker, "1"}};
    options.timeout = timeout;
    const ProcessResult child =
        run_process({script, self, "--gtest_filter=" + filter, "--gtest_color=no"}, options);

    // Exit code 0 is not enough: GoogleTest can also exit with 0 when the filter matches no test
    // or the case skips itself, and then it reports 0 tests passed.
    const bool ran_and_passed =
        child.exit_code == 0 && child.out.find("[  PASSED  ] 1 test") != std::string::npos;
    EXPECT_TRUE(ran_and_passed) << "in a private keyring, " << filter << " "
                                << (child.timed_out ? "timed out" : "failed") << " (exit "
                                << child.exit_code << ")" << child.spawn_error
                                << "\n--- stdout ---\n"
                                << child.out << "\n--- stderr ---\n"
                                << child.err;
}

}  // namespace corvdesk::test
