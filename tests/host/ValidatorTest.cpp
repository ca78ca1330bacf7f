#include "Validator.h"
#include "HostTestSupport.h"
#include "plugins/ToyFaultChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {
std::vector<std::pair<const char*, const char*>> allToyFaults() {
    std::vector<std::pair<const char*, const char*>> faults(std::begin(ToyFaultsAndChecks),
                                                            std::end(ToyFaultsAndChecks));
    faults.insert(faults.end(), std::begin(NativeToyFaultsAndChecks),
                  std::end(NativeToyFaultsAndChecks));
    return faults;
}
} // namespace

TEST(Validator, EveryCheckIsShownToCatchAFault) {
    for (const Check& check : Validator::checks()) {
        if (std::string(check.name) == "denormal-input") continue; // reports a cost; see below
        bool covered = false;
        for (const auto& [fault, name] : allToyFaults())
            covered |= check.name == std::string(name);
        EXPECT_TRUE(covered) << check.name << " has no faulty plug-in of its own";
    }
}

TEST(Validator, CatchesEachFaultWithTheCheckMadeForIt) {
    for (const auto& [fault, check] : allToyFaults()) {
        CommandRun run = runZubhost("validate " + toyPlugin(fault) + " --seed 11 --only " + check);
        EXPECT_EQ(run.status, 1) << fault << "\n" << run.output;
        EXPECT_NE(run.output.find(std::string("FAIL ") + check), std::string::npos) << fault << "\n"
                                                                                    << run.output;
        EXPECT_NE(run.output.find(std::string("--seed 11 --only ") + check), std::string::npos)
            << "no way to reproduce shown\n"
            << run.output;
    }
}

// A check passes on its child's own word alone: a process that ends early, even with status 0
// and after writing "done" everywhere, or never ends, fails it; the hung one is killed with all
// it started, and the run goes on. The first line is said once, though a process that exits
// flushes what it inherited. Only the hung one gets a short time limit: a busy machine may take
// longer than that to reach an early end.
TEST(Validator, FailsAChecksProcessThatEndsOrHangsBeforeItsReport) {
    struct Case {
        const char* fault;
        const char* options;
        const char* ending;
    };
    const Case cases[] = {
        {"ExitInProcess", "", "exited with status 0 before the check reported its end"},
        {"ForgesReport", "", "exited with status 0 before the check reported its end"},
        {"BlockInProcess", " --time-limit 1.5", "did not finish within 1.5 s and was killed"},
    };
    for (const Case& c : cases) {
        CommandRun run = runZubhost("validate " + toyPlugin(c.fault) +
                                    " --seed 2 --only determinism --only stimuli" + c.options);
        EXPECT_EQ(run.status, 1) << c.fault << "\n" << run.output;
        for (const char* check :
             {"FAIL determinism", "FAIL stimuli", c.ending, "0 passed, 2 failed"})
            EXPECT_NE(run.output.find(check), std::string::npos) << c.fault << "\n" << run.output;
        EXPECT_EQ(run.output.find("validating "), run.output.rfind("validating ")) << run.output;
    }
}

// The audio path is watched below the C library too: console output through its buffers and a
// sleep through syscall() are seen as system calls. Its thread has a host's small stack, so a
// block that needs megabytes of it ends the check's process.
TEST(Validator, RealTimeSeesPastTheCLibraryOnAHostsStack) {
    const std::pair<const char*, const char*> FaultsAndFindings[] = {
        {"PrintsInProcess", "the system call write was called"},
        {"SleepsBySystemCall", "the system call nanosleep was called"},
        {"DeepStack", "before the check reported its end"},
    };
    for (const auto& [fault, finding] : FaultsAndFindings) {
        CommandRun run = runZubhost("validate " + toyPlugin(fault) + " --seed 11 --only real-time");
        EXPECT_EQ(run.status, 1) << fault << "\n" << run.output;
        EXPECT_NE(run.output.find("FAIL real-time"), std::string::npos) << fault << "\n"
                                                                        << run.output;
        EXPECT_NE(run.output.find(finding), std::string::npos) << fault << "\n" << run.output;
    }
}

// A process the plug-in started that left the check's group (a daemon) is gone when validate
// ends.
TEST(Validator, KillsADaemonThePluginStarted) {
    std::filesystem::path pidFile = scratchDirectory() / "daemon.pid";
    CommandRun run = runShell("TOY_DAEMON_PID_FILE=" + pidFile.string() + " " + ZUBHOST_PROGRAM +
                              " validate " + toyPlugin("StartsDaemon") + " --only determinism");
    std::ifstream file(pidFile);
    pid_t daemon = 0;
    ASSERT_TRUE(file >> daemon) << run.output;
    bool alive = kill(daemon, 0) == 0;
    if (alive) kill(daemon, SIGKILL);
    EXPECT_FALSE(alive) << "process " << daemon << " outlived the validation\n" << run.output;
}

namespace {
// Keeps every processor busy while it lives, two spinning threads to each, as builds do.
class BusyProcessors {
public:
    BusyProcessors() {
        for (unsigned i = 0; i < 2 * std::max(std::thread::hardware_concurrency(), 1u); ++i)
            spinners.emplace_back([this] {
                while (!stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyProcessors() {
        stop = true;
        for (std::thread& spinner : spinners)
            spinner.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
};
} // namespace

// The threads check lets the instances' blocks go together and sees them overlap, so a race as
// brief as a block's work fails it every time on a machine whose processors are taken by work
// that outranks zubhost's (here, zubhost runs niced): found as a race, not as a lack of overlap.
TEST(Validator, ThreadsCheckFailsABriefRaceEveryTimeOnABusyMachine) {
    BusyProcessors busy;
    for (int seed = 1; seed <= 6; ++seed) {
        CommandRun run = runShell(std::string("nice -n 5 ") + ZUBHOST_PROGRAM + " validate " +
                                  toyPlugin("BriefSharedScratch") + " --only threads --seed " +
                                  std::to_string(seed));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("on a thread: output"), std::string::npos) << run.output;
    }
}

TEST(Validator, PassesTheCleanToyGate) {
    CommandRun run = runZubhost("validate " + toyPlugin() + " --seed 5");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::to_string(Validator::checks().size()) + " passed, 0 failed"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("note: denormal input costs"), std::string::npos) << run.output;
}

TEST(Validator, PassesThePlugin) {
    CommandRun run = runZubhost(std::string("validate ") + TESSALY_PLUGIN + " --seed 3");
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST(Validator, SeedsDifferByCheckAndRepeatForTheSameRun) {
    EXPECT_EQ(Validator::seedFor(42, "events"), Validator::seedFor(42, "events"));
    EXPECT_NE(Validator::seedFor(42, "events"), Validator::seedFor(42, "opcodes"));
    EXPECT_NE(Validator::seedFor(42, "events"), Validator::seedFor(43, "events"));
}
