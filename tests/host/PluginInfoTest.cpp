#include "PluginInfo.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

TEST(PluginInfo, JsonStringsSurviveAnyEightBitText) {
    const std::pair<std::string, std::string> cases[] = {
        {"Hold", "\"Hold\""},
        {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
        {"tab\tend\n", "\"tab\\u0009end\\u000a\""},
        {"\xE9t\xE9", "\"\\u00e9t\\u00e9\""}, // Latin-1 bytes keep their values
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(jsonString(text), json);
}

TEST(PluginInfo, FourCharacterCodesShowAsTextWhenPrintable) {
    EXPECT_EQ(fourCharText(0x714C6D77u), "qLmw");
    EXPECT_EQ(fourCharText(0x00000001u), "0x00000001");
}

// The toy gate names its programs only while each is selected; info still lists them all and
// leaves the current program as it found it.
TEST(PluginInfo, CollectsProgramsAndParametersThroughTheRecord) {
    PluginModule module(toyPlugin());
    HostedInstance plugin(module.entry());
    plugin.dispatch(2, 0, 1); // OpSetProgram
    PluginInfo info = PluginInfo::collect(plugin, "toy");
    EXPECT_EQ(info.programs, (std::vector<std::string>{"Open", "Half"}));
    EXPECT_EQ(info.currentProgram, 1);
    ASSERT_EQ(info.parameters.size(), 2u);
    EXPECT_EQ(info.parameters[0].name, "Level");
    EXPECT_EQ(info.parameters[0].text, "0.500");
    EXPECT_EQ(info.parameters[1].name, "Smooth");
    EXPECT_EQ(fourCharText(std::uint32_t(info.record.pluginId)), "Toyg");
    ASSERT_EQ(info.capabilities.size(), 34u);
    EXPECT_EQ(info.capabilities[3], (std::pair<std::string, std::int32_t>{"receiveZubEvents", 1}));
    EXPECT_EQ(info.capabilities[8].second, -1);
}
