// The Debian package from the programs already built: what it installs, what it depends on, and
// that the installed program runs. Nothing is compiled here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test {
namespace {

using ::testing::HasSubstr;

// Given to the cpack run only; the other commands keep the default options of run_process.
constexpr std::chrono::milliseconds kPackagingTimeout{240'000};

// The regular files of a `dpkg-deb --contents` listing, as "usr/bin/corvdesk-cli".
std::set<std::string> regular_files(const std::string& listing) {
    // Each line of the listing opens with a mode string as in ls -l, where a leading '-' marks a
    // regular file, 'd' a directory and 'l' a link. A line ending in "./usr/bin/corvdesk-cli"
    // yields "usr/bin/corvdesk-cli", as the two characters "./" are cut off. A set makes the
    // result independent of the archive's order.
    std::set<std::string> files;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '-') continue;
        const auto at = line.find("./");
        if (at != std::string::npos) files.insert(line.substr(at + 2));
    }
    return files;
}

// Gives an empty path when the folder has no package, which the caller must check. A second
// package is reported with EXPECT because the fatal ASSERT form can only be used in functions
// returning void.
std::filesystem::path only_deb_in(const std::filesystem::path& folder) {
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".deb") {
            EXPECT_TRUE(found.empty()) << "two packages: " << found << " " << entry.path();
            found = entry.path();
        }
    }
    return found;
}

TEST(DebianPackage, HoldsBothProgramsAndTheDocumentsAndRuns) {
    TempDir dir;
    ProcessOptions options;
    options.timeout = kPackagingTimeout;
    // The packaging settings come from the build tree, while -B sends the result to the temporary
    // folder, so packages left by earlier runs cannot be picked up.
    const std::string config = std::string(CORVDESK_BINARY_DIR) + "/CPackConfig.cmake";
    ProcessResult packed =
        run_process({"cpack", "-G", "DEB", "--config", config, "-B", dir.path().string()}, options);
    ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;

    const std::filesystem::path deb = only_deb_in(dir.path());
    ASSERT_FALSE(deb.empty()) << packed.out;
    // name_version_architecture.deb, the name apt and dpkg expect.
    EXPECT_THAT(deb.filename().string(), ::testing::StartsWith("corvdesk-cli_0.9.358_"));

    ProcessResult listing = run_process({"dpkg-deb", "--contents", deb.string()});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    // The sets must be equal, so an extra file fails the test just as a missing one does. A newly
    // installed file has to be added here too.
    EXPECT_EQ(regular_files(listing.out),
              (std::set<std::string>{"usr/bin/corvdesk-cli", "usr/bin/corvdesk-sim",
                                     "usr/share/doc/corvdesk-cli/README.md",
                                     "usr/share/doc/corvdesk-cli/config.example.toml",
                                     "usr/share/doc/corvdesk-cli/report-formats.md",
                                     "usr/share/doc/corvdesk-cli/order-commands.md",
                                     "usr/share/doc/corvdesk-cli/sim/README.md",
                                     "usr/share/doc/corvdesk-cli/sim/scenarios/demo.json",
                                     "usr/share/man/man1/corvdesk-cli.1.gz",
                                     "usr/share/bash-completion/completions/corvdesk-cli",
                                     "usr/share/zsh/vendor-completions/_corvdesk-cli",
                                     "usr/share/fish/vendor_completions.d/corvdesk-cli.fish"}))
        << listing.out;

    // Computed from the binaries, plus the data the program reads at run time.
    ProcessResult depends = run_process({"dpkg-deb", "--field", deb.string(), "Depends"});
    ASSERT_EQ(depends.exit_code, 0) << depends.err;
    // Matching by substring allows for version conditions and for longer package names, such as
    // libssl3t64 for libssl3.
    for (const char* package :
         {"libc6", "libcurl4", "libsecret-1-0", "libssl3", "tzdata", "ca-certificates"}) {
        EXPECT_THAT(depends.out, HasSubstr(package)) << depends.out;
    }

    // Extracting only unpacks the files, so the test needs no root rights and leaves the system's
    // package database alone.
    ProcessResult extracted =
        run_process({"dpkg-deb", "--extract", deb.string(), (dir / "root").string()});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    ProcessResult version = run_process({(dir / "root/usr/bin/corvdesk-cli").string(), "-V"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    // The whole output is compared, including the line end, and the version must agree with the
    // one in the package's file name above.
    EXPECT_EQ(version.out, "corvdesk-cli 0.9.358 (4a35bf83)\n");

    // The page as man reads it, and the completions as they are in the repository.
    ProcessResult page =
        run_process({"gzip", "-dc", (dir / "root/usr/share/man/man1/corvdesk-cli.1.gz").string()});
    EXPECT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.out, read_file(std::string(CORVDESK_BINARY_DIR) + "/man/corvdesk-cli.1"));
    const std::string completion = std::string(CORVDESK_SOURCE_DIR) + "/docs/completion/";
    // Each pair is the installed path and the source file name. They differ for bash, whose
    // completion is installed without the .bash suffix.
    for (const auto& [installed, source] : std::vector<std::pair<std::string, std::string>>{
             {"usr/share/bash-completion/completions/corvdesk-cli", "corvdesk-cli.bash"},
             {"usr/share/zsh/vendor-completions/_corvdesk-cli", "_corvdesk-cli"},
             {"usr/share/fish/vendor_completions.d/corvdesk-cli.fish", "corvdesk-cli.fish"}}) {
        EXPECT_EQ(read_file(dir / "root" / installed), read_file(completion + source)) << installed;
    }
}

}  // namespace
}  // namespace corvdesk::test
