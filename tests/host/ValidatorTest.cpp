#include "validate/Validator.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

namespace {
// Each faulty build of the toy gate and the check that must catch its fault.
const std::pair<const char*, const char*> FaultsAndChecks[] = {
    {"TooFewInstances", "instances"},       {"StackedClose", "close-order"},
    {"SharedScratch", "threads"},           {"CreationNoise", "determinism"},
    {"NullParamInfo", "opcodes"},           {"LongValueText", "texts"},
    {"TableParameter", "parameters"},       {"LongProgramName", "programs"},
    {"RoundingMode", "environment"},        {"WritePastBlock", "block-sizes"},
    {"NotesAtBlockStart", "block-sizes"},   {"RateSmoothing", "sample-rates"},
    {"FeedbackFilter", "non-finite-input"}, {"DenormalTail", "stimuli"},
    {"AccumulateOverwrites", "accumulate"}, {"EventOverrun", "events"},
    {"RoundedParameter", "round-trips"},    {"ScribblesOnInput", "input-buffers"},
    {"ReadsPastOutput", "input-buffers"},   {"AllocatesInProcess", "real-time"},
    {"LocksInProcess", "real-time"},        {"SlowBlocks", "block-time"},
    {"LeaksPerInstance", "churn"},
};
} // namespace

TEST(Validator, EveryCheckIsShownToCatchAFault) {
    for (const Check& check : Validator::checks()) {
        if (std::string(check.name) == "denormal-input") continue; // reports a cost; see below
        bool covered = false;
        for (const auto& [fault, name] : FaultsAndChecks)
            covered |= check.name == std::string(name);
        EXPECT_TRUE(covered) << check.name << " has no faulty plug-in of its own";
    }
}

TEST(Validator, CatchesEachFaultWithTheCheckMadeForIt) {
    for (const auto& [fault, check] : FaultsAndChecks) {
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
// first line is said once, though a process that exits flushes what it inherited.
TEST(Validator, FailsAChecksProcessThatEndsOrHangsBeforeItsReport) {
    const std::pair<const char*, const char*> FaultsAndEndings[] = {
        {"ExitInProcess", "exited with status 0 before the check reported its end"},
        {"BlockInProcess", "did not finish within 1.5 s and was killed"},
    };
    for (const auto& [fault, ending] : FaultsAndEndings) {
        CommandRun run = runZubhost("validate " + toyPlugin(fault) +
                                    " --seed 2 --only determinism --only stimuli --time-limit 1.5");
        EXPECT_EQ(run.status, 1) << fault << "\n" << run.output;
        for (const char* check : {"FAIL determinism", "FAIL stimuli", ending, "0 passed, 2 failed"})
            EXPECT_NE(run.output.find(check), std::string::npos) << fault << "\n" << run.output;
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
