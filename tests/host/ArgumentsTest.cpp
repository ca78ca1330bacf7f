#include "Arguments.h"
#include "ParameterValue.h"

#include <gtest/gtest.h>

namespace {
const std::vector<OptionRule> Options{{"--set", true, true}, {"--block", true}, {"--json", false}};
}

TEST(Arguments, KeepsPositionalWordsRepeatedValuesAndFlags) {
    Arguments arguments({"plug.so", "--set", "0=1", "--json", "--set", "Hold=0.5", "--block", "64"},
                        Options);
    EXPECT_EQ(arguments.positional(), std::vector<std::string>{"plug.so"});
    EXPECT_EQ(arguments.values("--set"), (std::vector<std::string>{"0=1", "Hold=0.5"}));
    EXPECT_TRUE(arguments.has("--json"));
    EXPECT_EQ(arguments.integer("--block", 512), 64);
    EXPECT_EQ(arguments.integer("--missing", 512), 512);
}

TEST(Arguments, RefusesWhatTheCommandDoesNotKnow) {
    const std::vector<std::vector<std::string>> refused{
        {"--sett", "0=1"},                   // a typo must not pass silently
        {"--block"},                         // a value is missing
        {"--block", "64", "--block", "128"}, // which one was meant?
    };
    for (const auto& words : refused)
        EXPECT_THROW(Arguments(words, Options), UsageError);
    for (const char* bad : {"64k", "", "1e999", "0x"})
        EXPECT_THROW(Arguments({"--block", bad}, Options).integer("--block", 0), UsageError) << bad;
    EXPECT_THROW(parseNumber("0.5x", "--tail"), UsageError);
}

// A number too small for a double reads as 0, as one too small for a float already did; one
// too large is refused by the range of whatever it gives.
TEST(Arguments, ReadsAnUnderflowAsZeroAndRefusesAnOverflow) {
    EXPECT_EQ(parseNumber("1e-400", "--tail"), 0.0);
    EXPECT_EQ(parameterValue("1e-400", "0"), 0.0f);
    EXPECT_EQ(parameterValue("1e-50", "0"), 0.0f);
    EXPECT_GT(parseNumber("4.9e-324", "--tail"), 0.0); // a double holds this one
    EXPECT_THROW(parameterValue("1e400", "0"), ParameterValueError);
    EXPECT_THROW(parameterValue("-1e-400x", "0"), ParameterValueError);
}
