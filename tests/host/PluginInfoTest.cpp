#include "PluginInfo.h"
#include "HostTestSupport.h"
#include "PluginFile.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// Valid UTF-8 passes as it is; control characters are escaped, and bytes that are no UTF-8
// (Latin-1, cut or overlong sequences, surrogates) show as \xNN text, since JSON holds no bytes.
TEST(PluginInfo, JsonStringsKeepUtf8AndShowOtherBytesEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"Hold", "\"Hold\""},
        {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
        {"tab\tend\n\x7F", "\"tab\\u0009end\\u000a\\u007f\""},
        {"Größe € 🎹", "\"Größe € 🎹\""},
        {"\xC2\x9B"
         "2J",
         "\"\\u009b2J\""},                    // a C1 control character
        {"\xE9t\xE9", "\"\\\\xe9t\\\\xe9\""}, // Latin-1
        {"\xE2\x82", "\"\\\\xe2\\\\x82\""},   // cut short
        {"\xC0\xAF\xED\xA0\x80", "\"\\\\xc0\\\\xaf\\\\xed\\\\xa0\\\\x80\""}, // overlong, surrogate
        {"\xF4\x90\x80\x80", "\"\\\\xf4\\\\x90\\\\x80\\\\x80\""},            // past U+10FFFF
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(jsonString(text), json) << json;
}

// A plug-in's texts reach the terminal without the control characters and escape sequences
// that would move the cursor, recolour or clear it.
TEST(PluginInfo, TheTableShowsControlCharactersEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"Größe", "Größe"},
        {"\x1B[2Jgone\r", "\\x1b[2Jgone\\x0d"},
        {"\xC2\x9B"
         "31m",
         "\\u009b31m"},
        {"\xFF\xE9", "\\xff\\xe9"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(terminalText(text), shown) << shown;
    PluginInfo info;
    info.file = "plug\x1B]0;title\x07.so";
    info.effectName = "\x1B[31mred";
    info.programs = {"\x1B[2J"};
    info.parameters = {{0, "\x1B[1m", "\x9B", 0.5f, "\x1B[0m", true}};
    std::ostringstream table;
    info.printTable(table);
    EXPECT_EQ(table.str().find('\x1B'), std::string::npos) << table.str();
    EXPECT_EQ(table.str().find('\x07'), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("\\x1b[31mred"), std::string::npos) << table.str();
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
    PluginInfo info = PluginInfo::collect(plugin, "toy", module.route().description);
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

// zubhost picks the way it loads a plug-in from the file's header; a file too short for a field
// reads that field as zero.
TEST(PluginInfo, FileKindComesFromTheHeader) {
    auto peFile = [](std::uint16_t machine) {
        std::string bytes(0x90, '\0');
        bytes[0] = 'M';
        bytes[1] = 'Z';
        bytes[0x3c] = char(0x80);
        bytes.replace(0x80, 4, std::string("PE\0\0", 4));
        bytes[0x84] = char(machine & 0xff);
        bytes[0x85] = char(machine >> 8);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        PluginFileKind kind;
        bool refused;
    };
    const Case cases[] = {
        {"ELF",
         "\x7f"
         "ELF\x02\x01\x01",
         PluginFileKind::SharedLibrary, false},
        {"PE32+", peFile(0x8664), PluginFileKind::Windows64, false},
        {"PE32", peFile(0x014c), PluginFileKind::Windows32, false},
        {"PE for ARM64", peFile(0xaa64), PluginFileKind::SharedLibrary, true},
        {"MZ without PE", std::string("MZ") + std::string(0x40, '\0'),
         PluginFileKind::SharedLibrary, true},
        {"empty", "", PluginFileKind::SharedLibrary, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path file = scratchDirectory() / "plugin";
        std::ofstream(file, std::ios::binary) << c.bytes;
        if (c.refused) {
            EXPECT_THROW(pluginFileKind(file), std::runtime_error);
        } else {
            EXPECT_EQ(pluginFileKind(file), c.kind);
        }
    }
    EXPECT_THROW(pluginFileKind((scratchDirectory() / "missing").string()), std::runtime_error);
}

TEST(PluginInfo, InfoSaysHowThePluginWasLoaded) {
    CommandRun run = runZubhost("info " + toyPlugin());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("loaded through in-process library"), std::string::npos)
        << run.output;
}
