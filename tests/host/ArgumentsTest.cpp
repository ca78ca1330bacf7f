#include "Arguments.h"

#include <gtest/gtest.h>

namespace {
const std::vector<OptionRule> Options{{"--set", true}, {"--block", true}, {"--json", false}};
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
        {"--sett", "0=1"}, // a typo must not pass silently
        {"--block"},       // a value is missing
    };
    for (const auto& words : refused)
        EXPECT_THROW(Arguments(words, Options), UsageError);
    for (const char* bad : {"64k", "", "1e999", "0x"})
        EXPECT_THROW(Arguments({"--block", bad}, Options).integer("--block", 0), UsageError) << bad;
    EXPECT_THROW(parseNumber("0.5x", "--tail"), UsageError);
}
