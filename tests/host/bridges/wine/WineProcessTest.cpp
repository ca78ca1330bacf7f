// A Windows program started under Wine: its input and output, the environment it sees, how it
// ended, and a time limit on waiting for it.

#include "WineProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {
std::string windowsProgram(const std::string& name) {
    std::string path = std::string(WINDOWS_BUILD_DIR) + "/" + name;
    if (!std::filesystem::exists(path))
        ADD_FAILURE() << path << " is missing: build the win64 preset first";
    return path;
}

std::string probe() { return windowsProgram("wine_probe.exe"); }

bool command(WineProcess& program, const std::string& line) {
    std::string text = line + "\n";
    return program.send(text.data(), text.size());
}

// One line of the program's answer, without its line end.
std::string answer(WineProcess& program) {
    std::string line;
    char c = 0;
    while (program.receive(&c, 1, 30.0) && c != '\n')
        line += c;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}
} // namespace

TEST(WineProcess, TalksThroughItsPipesAndNamesItsExitStatus) {
    WineProcess program(probe(), {});
    ASSERT_TRUE(command(program, "echo first line"));
    EXPECT_EQ(answer(program), "first line");
    ASSERT_TRUE(command(program, "echo second"));
    EXPECT_EQ(answer(program), "second");
    EXPECT_EQ(program.ending(), ""); // still running
    ASSERT_TRUE(command(program, "exit 3"));
    EXPECT_EQ(program.ending(30.0), "exited with status 3");
    // Writing to a program that is gone fails, and SIGPIPE does not end this process.
    EXPECT_FALSE(command(program, "echo too late"));
    char c = 0;
    EXPECT_FALSE(program.receive(&c, 1, 5.0));
    EXPECT_FALSE(program.timedOut());
}

// Wine stays quiet and offers no add-ons unless the caller chose otherwise; extra variables
// reach the program and win over the caller's.
TEST(WineProcess, GivesTheProgramTheCallersEnvironmentWithWineDefaults) {
    struct Case {
        const char* name;
        const char* callers; // null: not set by the caller
        const char* extra;   // null: no extra variable
        const char* seen;
    };
    const Case cases[] = {
        {"WINEDEBUG", nullptr, nullptr, "-all"},
        {"WINEDEBUG", "err+all", nullptr, "err+all"},
        {"WINEDLLOVERRIDES", nullptr, nullptr, "mscoree,mshtml="},
        {"WINEDLLOVERRIDES", "mshtml=", nullptr, "mshtml="},
        {"TESSALY_PROBE_VALUE", "callers", nullptr, "callers"},
        {"TESSALY_PROBE_VALUE", "callers", "extra", "extra"},
        {"TESSALY_PROBE_VALUE", nullptr, nullptr, "(unset)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.callers ? c.callers : "-") + " " +
                     (c.extra ? c.extra : "-"));
        const char* before = std::getenv(c.name);
        std::string saved = before ? before : "";
        if (c.callers)
            setenv(c.name, c.callers, 1);
        else
            unsetenv(c.name);
        WineProcess::Environment extra;
        if (c.extra) extra.push_back({c.name, c.extra});
        WineProcess program(probe(), {}, extra);
        if (before)
            setenv(c.name, saved.c_str(), 1);
        else
            unsetenv(c.name);
        ASSERT_TRUE(command(program, std::string("env ") + c.name));
        EXPECT_EQ(answer(program), c.seen);
    }
}

TEST(WineProcess, GivesUpOnAProgramThatDoesNotAnswerAndNamesTheSignalThatEndedIt) {
    WineProcess program(probe(), {});
    ASSERT_TRUE(command(program, "echo awake"));
    ASSERT_EQ(answer(program), "awake");
    ASSERT_TRUE(command(program, "hang"));
    char c = 0;
    EXPECT_FALSE(program.receive(&c, 1, 0.5));
    EXPECT_TRUE(program.timedOut());
    program.kill();
    EXPECT_EQ(program.ending(30.0), "was ended by Killed");
}

TEST(WineProcess, FindsDebiansLoader) {
    std::string loader = WineProcess::loader();
    EXPECT_NE(loader.find("wine64"), std::string::npos) << loader;
}
