// zubhost driving the 64-bit DLLs through the Wine bridge as it drives the native library: the
// same samples, the same answers, the same faults found, and clear errors when the helper fails.

#include "HostTestSupport.h"
#include "MidiFileWriter.h"
#include "plugins/ToyFaultChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string windowsFile(const std::string& name) {
    std::string path = std::string(WINDOWS_BUILD_DIR) + "/" + name;
    if (!std::filesystem::exists(path))
        ADD_FAILURE() << path << " is missing: build the win64 preset first";
    return path;
}

std::string windowsPlugin() { return windowsFile("TESSALY.dll"); }
std::string windowsToy(const std::string& fault) { return windowsFile("ToyGate" + fault + ".dll"); }

// Notes across `seconds`, some overlapping, at several velocities.
std::string writeNotes(const std::filesystem::path& directory, double seconds) {
    MidiFileWriter writer;
    writer.setTempo(0.0, 120.0);
    for (double beat = 0.0; beat < seconds * 2.0; beat += 0.75)
        writer.addNote(beat, 0.5 + std::fmod(beat, 1.0), 40 + int(beat * 7) % 50,
                       30 + int(beat * 13) % 97);
    std::string path = (directory / "notes.mid").string();
    writer.save(path);
    return path;
}

} // namespace

TEST(WineBridge, RendersTheSameSamplesAsTheNativeLibrary) {
    struct Case {
        const char* options;
    };
    const Case cases[] = {
        {"--block 64"},
        {"--block 512 --accumulate"},
        {"--block 4096 --set 0=0.3 --set Releas=0.1"},
        {"--block 333 --accumulate --program 2 --set 6=1"},
        {"--block 1 --tail 0.05 --program 5"},
    };
    auto directory = scratchDirectory();
    std::string notes = writeNotes(directory, 3.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string native = (directory / "native.wav").string();
        std::string bridged = (directory / "bridged.wav").string();
        std::string common = " --midi " + notes + " " + c.options + " --out ";
        CommandRun nativeRun =
            runZubhost("render " + std::string(TESSALY_PLUGIN) + common + native);
        CommandRun bridgedRun = runZubhost("render " + windowsPlugin() + common + bridged);
        ASSERT_EQ(nativeRun.status, 0) << nativeRun.output;
        ASSERT_EQ(bridgedRun.status, 0) << bridgedRun.output;
        expectSameSamples(bridged, native);
    }
}

TEST(WineBridge, InfoNamesTheRouteAndAnswersAsTheNativeLibrary) {
    CommandRun native = runZubhost("info " + std::string(TESSALY_PLUGIN));
    CommandRun bridged = runZubhost("info " + windowsPlugin());
    ASSERT_EQ(native.status, 0) << native.output;
    ASSERT_EQ(bridged.status, 0) << bridged.output;
    EXPECT_NE(bridged.output.find("loaded through Wine bridge"), std::string::npos)
        << bridged.output;
    EXPECT_EQ(bridgeComparable(bridged.output), bridgeComparable(native.output));
}

// A file the helper cannot serve is an error that says why, never a hang.
TEST(WineBridge, NamesWhyTheHelperCannotServeAFile) {
    auto directory = scratchDirectory();
    // An executable has no main to export; the first kilobyte of a DLL has its PE header but
    // nothing Windows can map.
    std::filesystem::copy_file(windowsFile("wine_probe.exe"), directory / "NoMain.dll");
    std::string dll = fileBytes(windowsPlugin());
    std::ofstream(directory / "Cut.dll", std::ios::binary) << dll.substr(0, 1024);
    struct Case {
        std::string file;
        std::string helper; // the helper program to use, when not the built one
        std::string says;
    };
    const Case cases[] = {
        {(directory / "NoMain.dll").string(), "", "it has no entry point main"},
        {(directory / "Cut.dll").string(), "", "Windows cannot load it"},
        {windowsPlugin(), (directory / "none.exe").string(),
         "helper " + (directory / "none.exe").string() + " is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.helper.empty()) setenv("TESSALY_WINE_HELPER", c.helper.c_str(), 1);
        CommandRun run = runZubhost("info " + c.file);
        unsetenv("TESSALY_WINE_HELPER");
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

// A 32-bit DLL is no file the 64-bit helper can load: the error says what it is and how it runs.
TEST(WineBridge, NamesA32BitDllAndTheWayItRuns) {
    ASSERT_TRUE(std::filesystem::exists(TESSALY_DLL32))
        << TESSALY_DLL32 << " is missing: build the win32 preset first";
    setenv("TESSALY_WINE_DLL", TESSALY_DLL32, 1);
    CommandRun run = runZubhost(std::string("info ") + WINE_BRIDGE);
    unsetenv("TESSALY_WINE_DLL");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("it is a 32-bit DLL, which the 64-bit Wine bridge cannot load; "
                              "zubhost runs it on its x86-32 emulator"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("error 193"), std::string::npos) << run.output;
}

// Wine ending the helper before it runs, silently with status 1, costs one more start, not the
// plug-in; a helper that keeps ending so is named with its status after the second start.
TEST(WineBridge, StartsTheHelperOnceMoreWhenWineEndsItBeforeItRuns) {
    auto directory = scratchDirectory();
    setenv("TESSALY_WINE_HELPER", windowsFile("fails_to_start_helper.exe").c_str(), 1);
    std::string counter = (directory / "starts").string();
    setenv("TESSALY_TEST_STARTS", ("Z:" + counter).c_str(), 1);
    struct Case {
        const char* failing;
        int status;
        const char* says;
        const char*
            starts; // zubhost's first check runs in a child process with a helper of its own
    };
    const Case cases[] = {
        {"1", 0, "loaded through Wine bridge", "..."},
        {"2", 1, "the helper exited with status 1", ".."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        std::filesystem::remove(counter);
        setenv("TESSALY_TEST_FAILING", c.failing, 1);
        CommandRun run = runZubhost("info " + windowsPlugin());
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(fileBytes(counter), c.starts);
    }
    for (const char* name : {"TESSALY_WINE_HELPER", "TESSALY_TEST_STARTS", "TESSALY_TEST_FAILING"})
        unsetenv(name);
}

// A helper that ends or stops answering in the middle of a render: the host is told once what
// happened, the bridge plays silence, nothing waits for the dead helper, and the render fails
// without writing its output. Only the hung helper's render gets a short time limit: on a busy
// machine an ordinary call may take longer than that before the other helper's early end.
TEST(WineBridge, NamesAHelperThatEndsOrHangsInTheMiddleOfARender) {
    struct Case {
        std::string fault;
        const char* limitVariable; // the bridges' time limit, under its name or its older one
        const char* timeLimit;
        std::string says;
    };
    const Case cases[] = {
        {"ExitInProcess", nullptr, nullptr, "the helper exited with status 0"},
        {"BlockInProcess", "TESSALY_BRIDGE_TIME_LIMIT", "2",
         "the helper did not answer within 2 s and was killed"},
        {"BlockInProcess", "TESSALY_WINE_TIME_LIMIT", "2",
         "the helper did not answer within 2 s and was killed"},
    };
    auto directory = scratchDirectory();
    std::string notes = writeNotes(directory, 2.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault + (c.limitVariable ? std::string(" ") + c.limitVariable : ""));
        if (c.limitVariable) setenv(c.limitVariable, c.timeLimit, 1);
        CommandRun run = runZubhost("render " + windowsToy(c.fault) + " --midi " + notes +
                                    " --out " + (directory / "out.wav").string());
        if (c.limitVariable) unsetenv(c.limitVariable);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_FALSE(std::filesystem::exists(directory / "out.wav"));
        EXPECT_NE(run.output.find("stopped serving the plug-in during the render"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("from now on every call answers 0 and processing plays silence"),
                  std::string::npos)
            << run.output;
        // Told once, however many calls follow.
        EXPECT_EQ(run.output.find(c.says), run.output.rfind(c.says)) << run.output;
    }
}

// The bridge copied beside a DLL under the DLL's name, as another host uses it, is still
// zubhost's bridge: info names the route, and a helper that dies fails the render instead of
// leaving the rest of the output silent.
TEST(WineBridge, KnowsItsBridgeCopiedUnderTheNameOfTheDll) {
    auto directory = scratchDirectory();
    const auto bridge =
        std::filesystem::path(ZUBHOST_PROGRAM).parent_path() / "tessaly_wine_bridge.so";
    for (const char* fault : {"None", "ExitInProcess"}) {
        std::filesystem::copy_file(windowsToy(fault),
                                   directory / ("ToyGate" + std::string(fault) + ".dll"));
        std::filesystem::copy_file(bridge, directory / ("ToyGate" + std::string(fault) + ".so"));
    }
    // A copied bridge finds its helper beside itself.
    std::filesystem::copy_file(windowsFile("tessaly_wine_helper.exe"),
                               directory / "tessaly_wine_helper.exe");
    CommandRun info = runZubhost("info " + (directory / "ToyGateNone.so").string());
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("loaded through Wine bridge"), std::string::npos) << info.output;
    std::string notes = writeNotes(directory, 2.0);
    const auto out = directory / "out.wav";
    CommandRun render = runZubhost("render " + (directory / "ToyGateExitInProcess.so").string() +
                                   " --midi " + notes + " --out " + out.string());
    EXPECT_EQ(render.status, 1) << render.output;
    EXPECT_NE(render.output.find("stopped serving the plug-in during the render"),
              std::string::npos)
        << render.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Wine reads paths in the locale's character set: a DLL in a folder whose name is no ASCII is
// served under the C locale too.
TEST(WineBridge, ServesADllInANonAsciiFolderUnderAnyLocale) {
    const auto folder = scratchDirectory() / "Größe-ü";
    std::filesystem::create_directories(folder);
    const auto dll = folder / "Größe.dll";
    std::filesystem::copy_file(windowsPlugin(), dll);
    for (const char* locale : {"C", "C.UTF-8"}) {
        CommandRun run = runShell(std::string("LC_ALL=") + locale + " " + ZUBHOST_PROGRAM +
                                  " info " + dll.string());
        EXPECT_EQ(run.status, 0) << locale << ": " << run.output;
        EXPECT_NE(run.output.find("loaded through Wine bridge"), std::string::npos)
            << locale << ": " << run.output;
    }
}

namespace {
// The helper zubhost started itself (not the one of its first check, in a child process).
pid_t helperOf(pid_t host) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        pid_t parent = 0;
        if (!(stat >> pid >> name >> state >> parent) || parent != host) continue;
        std::ifstream commandLine(entry.path() / "cmdline");
        std::string arguments((std::istreambuf_iterator<char>(commandLine)), {});
        if (arguments.find("tessaly_wine_helper") != std::string::npos) return std::stoi(pid);
    }
    return 0;
}
} // namespace

TEST(WineBridge, NamesTheSignalThatKilledTheHelperInTheMiddleOfARender) {
    auto directory = scratchDirectory();
    std::string notes = writeNotes(directory, 120.0);
    std::string log = (directory / "log.txt").string();
    std::string out = (directory / "out.flac").string();
    pid_t host = fork();
    if (host == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execl(ZUBHOST_PROGRAM, ZUBHOST_PROGRAM, "render", windowsPlugin().c_str(), "--midi",
              notes.c_str(), "--block", "16", "--out", out.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(host, 0);
    // Waits for the render's helper (or for zubhost's end, when it never comes), kills it, and
    // waits for zubhost.
    pid_t helper = 0;
    EXPECT_TRUE(waitUntil([&] { return (helper = helperOf(host)) != 0; },
                          [&] { return childHasEnded(host); }));
    if (helper != 0) kill(helper, SIGKILL);
    bool ended = waitForEnd(host);
    if (!ended) kill(host, SIGKILL);
    int status = 0;
    waitpid(host, &status, 0);
    EXPECT_TRUE(ended) << "zubhost did not end after its helper was killed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string output = fileBytes(log);
    EXPECT_NE(output.find("the helper was ended by Killed"), std::string::npos) << output;
}

TEST(WineBridge, PassesValidation) {
    CommandRun run = runZubhost("validate " + windowsPlugin() + " --seed 3");
    EXPECT_EQ(run.status, 0) << run.output;
    // Its transport is noted, never hidden.
    EXPECT_NE(run.output.find("by the bridge's transport, which the check exempts"),
              std::string::npos)
        << run.output;
}

// The bridge's build folder reached through a link is still its build folder: opened there, the
// bridge finds its helper in the win64 build as it does from the folder's own path.
TEST(WineBridge, FindsItsHelperFromItsBuildFolderReachedThroughALink) {
    const auto link = scratchDirectory() / "build-link";
    std::filesystem::create_directory_symlink(std::filesystem::path(WINE_BRIDGE).parent_path(),
                                              link);
    CommandRun run = runShell("TESSALY_WINE_DLL=" + windowsPlugin() + " " + ZUBHOST_PROGRAM +
                              " info " + (link / "tessaly_wine_bridge.so").string());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("loaded through Wine bridge"), std::string::npos) << run.output;
}

// The toy gate's planted faults, found through the bridge by the check made for each: the
// helper runs the calls of several host threads at once, times the DLL's own processing, counts
// its system calls and reports its memory.
TEST(WineBridge, ValidationFindsTheToyGatesFaults) {
    for (const auto& [fault, check] : ToyFaultsAndChecks) {
        CommandRun run = runZubhost("validate " + windowsToy(fault) + " --seed 11 --only " + check);
        EXPECT_EQ(run.status, 1) << fault << "\n" << run.output;
        EXPECT_NE(run.output.find(std::string("FAIL ") + check), std::string::npos) << fault << "\n"
                                                                                    << run.output;
    }
    // The clean toy passes the same checks: what fails above is each fault.
    std::string checks;
    for (const auto& [fault, check] : ToyFaultsAndChecks)
        checks += std::string(" --only ") + check;
    CommandRun clean = runZubhost("validate " + windowsToy("None") + " --seed 11" + checks);
    EXPECT_EQ(clean.status, 0) << clean.output;
}

// A full /dev/shm: the audio shared with the helper cannot be made, which is said plainly, and
// the render fails and keeps the previous output, rather than both processes ending with SIGBUS
// on the first touch of a page that has no room. A tmpfs too small for an instance's audio is
// mounted over /dev/shm in a mount namespace of the run's own, which needs root.
TEST(WineBridge, SaysSoWhenThereIsNoRoomForTheSharedAudio) {
    const std::string refused = privateMountsRefused();
    if (!refused.empty())
        GTEST_SKIP() << "a small /dev/shm of its own cannot be mounted: " << refused;
    auto directory = scratchDirectory();
    std::string notes = writeNotes(directory, 1.0);
    const auto out = directory / "out.wav";
    std::ofstream(out) << "the previous output";
    CommandRun run = runShell("unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs /dev/shm && " +
                              std::string(ZUBHOST_PROGRAM) + " render " + windowsPlugin() +
                              " --midi " + notes + " --out " + out.string() + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot create shared audio: no space left in /dev/shm"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fileBytes(out) == "the previous output") << "the previous output was replaced";
}
