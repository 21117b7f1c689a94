// The desktop's files as the validators the desktops and software catalogues use read them: the
// desktop entry and the AppStream metadata the build fills in. CI installs the validators
// (scripts/setup.sh --ci); without one its case is skipped, saying so.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Ran {
    std::string out;
    int exitCode = -1;
};

Ran run(const std::string& command) {
    Ran ran;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return ran;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        ran.out.append(buffer, n);
    const int status = ::pclose(pipe);
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

TEST(DesktopFiles, TheDesktopEntryAndTheMetadataValidate) {
    const struct {
        const char* validator;
        std::string command;
    } cases[] = {
        {"/usr/bin/desktop-file-validate",
         "/usr/bin/desktop-file-validate " +
             (fs::path(NTCARN_SOURCE_DIR) / "assets" / "ntcarn.desktop").string()},
        {"/usr/bin/appstreamcli",
         "/usr/bin/appstreamcli validate --no-net --no-color " +
             (fs::path(NTCARN_BINARY_DIR) / "example.ntcarn.ntcarn.metainfo.xml").string()},
    };
    int validated = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        if (!fs::exists(c.validator)) continue;
        const Ran ran = run(c.command);
        EXPECT_EQ(ran.exitCode, 0) << ran.out;
        // Warnings fail too; infos (hints) do not.
        EXPECT_EQ(ran.out.find("W: "), std::string::npos) << ran.out;
        EXPECT_EQ(ran.out.find("E: "), std::string::npos) << ran.out;
        ++validated;
    }
    if (validated == 0) GTEST_SKIP() << "neither validator is installed (scripts/setup.sh --ci)";
}

}  // namespace
