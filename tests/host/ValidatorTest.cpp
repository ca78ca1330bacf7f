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

TEST(Validator, PassesTheCleanToyGate) {
    CommandRun run = runZubhost("validate " + toyPlugin() + " --seed 5");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("16 passed, 0 failed"), std::string::npos) << run.output;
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
