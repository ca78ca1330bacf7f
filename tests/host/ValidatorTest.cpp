#include "Validator.h"
#include "HostTestSupport.h"
#include "plugins/ToyFaultChecks.h"

#include <gtest/gtest.h>

TEST(Validator, EveryCheckIsShownToCatchAFault) {
    for (const Check& check : Validator::checks()) {
        if (std::string(check.name) == "denormal-input") continue; // reports a cost; see below
        bool covered = false;
        for (const auto& [fault, name] : ToyFaultsAndChecks)
            covered |= check.name == std::string(name);
        EXPECT_TRUE(covered) << check.name << " has no faulty plug-in of its own";
    }
}

TEST(Validator, CatchesEachFaultWithTheCheckMadeForIt) {
    for (const auto& [fault, check] : ToyFaultsAndChecks) {
        CommandRun run = runZubhost("validate " + toyPlugin(fault) + " --seed 11 --only " + check);
        EXPECT_EQ(run.status, 1) << fault << "\n" << run.output;
        EXPECT_NE(run.output.find(std::string("FAIL ") + check), std::string::npos) << fault << "\n"
                                                                                    << run.output;
        EXPECT_NE(run.output.find(std::string("--seed 11 --only ") + check), std::string::npos)
            << "no way to reproduce shown\n"
            << run.output;
    }
}

// A check passes on its child's own word alone: a process that ends early, even with status 0,
// or never ends, fails it; the hung one is killed with all it started, and the run goes on. The
// first line is said once, though a process that exits flushes what it inherited. Only the hung
// one gets a short time limit: a busy machine may take longer than that to reach an early end.
TEST(Validator, FailsAChecksProcessThatEndsOrHangsBeforeItsReport) {
    struct Case {
        const char* fault;
        const char* options;
        const char* ending;
    };
    const Case cases[] = {
        {"ExitInProcess", "", "exited with status 0 before the check reported its end"},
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
