// The gate as a host sees it without playing audio: the record, parameters and their texts, the
// program bank, identity texts, capabilities, pins, and the request for events.

#include "GatePlugin.h"
#include "Conversions.h"
#include "GateHost.h"
#include "Opcodes.h"
#include "PluginFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A parameter text in a host buffer of 9 bytes; the guard bytes after it must stay untouched.
std::string shortText(GateHost& gate, std::int32_t opcode, std::int32_t index) {
    // The eight '#' bytes after ShortTextSize are guards, and any write past the short text limit
    // changes them.
    std::vector<char> buffer(ShortTextSize + 8, '#');
    gate.dispatch(opcode, index, 0, buffer.data());
    EXPECT_TRUE(
        std::all_of(buffer.begin() + ShortTextSize, buffer.end(), [](char c) { return c == '#'; }))
        << "opcode " << opcode << " index " << index << " wrote past 9 bytes";
    // The text stops at the first NUL; if there is none, the guard bytes are part of the returned
    // string.
    return std::string(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\0'));
}

// Returns the dispatcher's answer through `answer`; a refused index leaves the buffer all '#' and
// equal to Untouched.
std::string programNameAt(GateHost& gate, std::int32_t program, std::intptr_t* answer) {
    std::string buffer(GateProgram::NameSize, '#');
    *answer = gate.dispatch(OpProgramNameAt, program, 0, buffer.data());
    return buffer.substr(0, buffer.find('\0'));
}

// The expected contents of a NameSize buffer that the gate never wrote.
const std::string Untouched(GateProgram::NameSize, '#');

} // namespace

// Every build carries the editor.
TEST(GateRecord, FreshInstanceIsTheGateWithAnEditor) {
    GateHost gate;
    const PluginRecord* record = gate.host.record();
    EXPECT_EQ(record->recordTag, 0x5A756250u); // Z, u, b, P
    EXPECT_EQ(record->programCount, 8);
    EXPECT_EQ(record->paramCount, 7);
    EXPECT_EQ(record->inputCount, 2);
    EXPECT_EQ(record->outputCount, 2);
    // Has editor 0x01, mono capable 0x08, overwriting 0x10.
    EXPECT_EQ(record->flagBits, 0x19u);
    EXPECT_EQ(std::uint32_t(record->pluginId), 0x714C6D77u); // q, L, m, w
    EXPECT_EQ(record->pluginVersion, 1);
    EXPECT_EQ(record->latencySamples, 0);
    EXPECT_EQ(record->streamRatio, 1.0f);
    EXPECT_NE(record->ownerObject, nullptr);
    EXPECT_TRUE(std::all_of(std::begin(record->spare), std::end(record->spare),
                            [](std::uint8_t byte) { return byte == 0; }));
    // A fresh instance starts on program 0.
    EXPECT_EQ(gate.dispatch(OpGetProgram), 0);
}

TEST(GateParameters, FreshProgramShowsItsValuesNamesUnitsAndTexts) {
    struct Row {
        std::int32_t index;
        float value;
        const char* name;
        const char* unit;
        const char* text;
    };
    // A stored 0.001 on index 0 shows as "0.5" at 500 ms full scale, a 0.5 on index 1 shows as
    // 1.500 at 3 s full scale, and the amounts show 0 as right-aligned "  0".
    const Row rows[] = {
        {0, 0.001f, "kHold", "secnds", "0.5"},  {1, 0.5f, "kHold", "secnds", "1.500"},
        {2, 0.5f, "Releas", "secnds", "1.500"}, {3, 0.0f, "H Mode", " mode ", "OFF"},
        {4, 0.0f, "NteToAtt", "amount", "  0"}, {5, 0.0f, "NteToRel", "amount", "  0"},
        {6, 0.0f, "VelToVol", "amount", "  0"},
    };
    GateHost gate;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(gate.parameter(row.index), row.value);
        EXPECT_EQ(shortText(gate, OpGetParamName, row.index), row.name);
        EXPECT_EQ(shortText(gate, OpGetParamUnit, row.index), row.unit);
        EXPECT_EQ(shortText(gate, OpGetParamText, row.index), row.text);
    }
    EXPECT_EQ(gate.text(OpGetProgramName), "Default");
}

// Attack in milliseconds, hold and release in seconds, amounts on 0..127 truncated; values far
// outside 0..1 are shown as they scale and cut to 8 characters.
TEST(GateParameters, ValueTextsFollowTheStoredValue) {
    struct Row {
        std::int32_t index;
        float value;
        const char* text;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // Index 4 at 0.5 gives 0.5 * 127 = 63.5, which truncates to " 63", and index 0 at 1e10 gives
    // 5e12, which is cut to the eight characters "50000000".
    const Row rows[] = {
        {0, 0.0f, "0.0"},          {0, 0.5f, "250.0"},     {0, 0.999f, "499.5"},
        {0, 1.0f, "500.0"},        {1, 0.001f, "0.003"},   {1, 1.0f, "3.000"},
        {2, 0.999f, "2.997"},      {3, 0.49f, "OFF"},      {3, 0.5f, " ON"},
        {3, 1.0f, " ON"},          {4, 0.5f, " 63"},       {5, 0.999f, "126"},
        {6, 1.0f, "127"},          {4, 2.0f, "254"},       {4, -1.0f, "-127"},
        {0, 1e10f, "50000000"},    {1, -1e6f, "-3000000"}, {6, infinity, "21474836"},
        {5, std::nanf(""), "  0"},
    };
    GateHost gate;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << " at " << row.value);
        gate.setParameter(row.index, row.value);
        float stored = gate.parameter(row.index);
        // memcmp compares bits, so the NaN row can also prove that its value is stored unchanged,
        // where an == test would fail.
        EXPECT_EQ(std::memcmp(&stored, &row.value, sizeof stored), 0) << "stored unchanged";
        EXPECT_EQ(shortText(gate, OpGetParamText, row.index), row.text);
    }
}

TEST(GateParameters, IndicesOutsideTheSevenAreIgnored) {
    GateHost gate;
    for (std::int32_t index : {-1, 7, 1000}) {
        gate.setParameter(index, 0.9f);
        // An out-of-range index reads as 0 and writes no text, and the two checks below show that
        // the seven real parameters keep their defaults.
        EXPECT_EQ(gate.parameter(index), 0.0f);
        for (std::int32_t opcode : {OpGetParamName, OpGetParamUnit, OpGetParamText})
            EXPECT_EQ(gate.text(opcode, index), Untouched) << "opcode " << opcode;
    }
    EXPECT_EQ(gate.parameter(0), 0.001f);
    EXPECT_EQ(gate.parameter(6), 0.0f);
}

TEST(GatePrograms, EachProgramKeepsItsOwnValuesAndTexts) {
    GateHost gate;
    gate.dispatch(OpSetProgram, 0, 3);
    gate.setParameter(0, 0.25f);
    gate.dispatch(OpSetProgram, 0, 0);
    // Program 0 keeps its default even though program 3 was edited.
    EXPECT_EQ(gate.parameter(0), 0.001f);
    EXPECT_EQ(shortText(gate, OpGetParamText, 0), "0.5");

    gate.dispatch(OpSetProgram, 0, 3);
    EXPECT_EQ(gate.dispatch(OpGetProgram), 3);
    EXPECT_EQ(gate.parameter(0), 0.25f);
    // 0.25 on the 500 ms scale gives 125.0.
    EXPECT_EQ(shortText(gate, OpGetParamText, 0), "125.0");

    for (std::intptr_t outside : {8, -1}) {
        // Switching to a program outside 0..7 is ignored, and the current program stays 3.
        gate.dispatch(OpSetProgram, 0, outside);
        EXPECT_EQ(gate.dispatch(OpGetProgram), 3);
    }
}

TEST(GatePrograms, OnlyTheExactNameInitShowsItsNumber) {
    struct Row {
        const char* name;
        const char* shown;
    };
    const Row rows[] = {
        {"Init", "Init 3"}, {"Init2", "Init2"}, {"init", "init"}, {"Init ", "Init "}};
    GateHost gate;
    gate.dispatch(OpSetProgram, 0, 2);
    for (const Row& row : rows) {
        std::string name = row.name;
        gate.dispatch(OpSetProgramName, 0, 0, name.data());
        // Only the exact name "Init" gets a number when shown: program 2 appears as "Init 3",
        // while near misses such as "Init2", "init" and "Init " show unchanged.
        EXPECT_EQ(gate.text(OpGetProgramName), row.shown);
        std::intptr_t answer = 0;
        EXPECT_EQ(programNameAt(gate, 2, &answer), row.name) << "stored without the number";
        EXPECT_EQ(answer, 1);
    }
}

TEST(GatePrograms, LongNamesAreCutTo63Characters) {
    GateHost gate;
    std::string name(100, 'x');
    gate.dispatch(OpSetProgramName, 0, 0, name.data());
    // A 100-character name is cut to 63 characters, both when shown and when stored.
    EXPECT_EQ(gate.text(OpGetProgramName), std::string(63, 'x'));
    std::intptr_t answer = 0;
    EXPECT_EQ(programNameAt(gate, 0, &answer), std::string(63, 'x'));
}

TEST(GatePrograms, NamesAreReadOnlyForTheEightPrograms) {
    GateHost gate;
    std::intptr_t answer = 0;
    for (std::int32_t program = 0; program < 8; ++program) {
        EXPECT_EQ(programNameAt(gate, program, &answer), "Default");
        EXPECT_EQ(answer, 1);
    }
    for (std::int32_t outside : {8, -1, 1 << 30}) {
        EXPECT_EQ(programNameAt(gate, outside, &answer), Untouched);
        // Out-of-range program numbers answer 0 and leave the buffer untouched.
        EXPECT_EQ(answer, 0);
    }
}

TEST(GatePrograms, CopyGivesTheTargetItsOwnRecords) {
    GateHost gate;
    std::string name = "Lead";
    gate.dispatch(OpSetProgramName, 0, 0, name.data());
    gate.setParameter(0, 0.3f);
    gate.setParameter(6, 0.8f);
    // Copies the current program 0 into slot 5 and answers 1, without switching programs.
    EXPECT_EQ(gate.dispatch(OpCopyProgram, 5), 1);
    EXPECT_EQ(gate.dispatch(OpGetProgram), 0);

    gate.setParameter(0, 0.7f);
    gate.dispatch(OpSetProgram, 0, 5);
    EXPECT_EQ(gate.parameter(0), 0.3f);
    EXPECT_EQ(gate.parameter(6), 0.8f);
    EXPECT_EQ(gate.text(OpGetProgramName), "Lead");

    gate.setParameter(6, 0.1f);
    gate.dispatch(OpSetProgram, 0, 0);
    // The edits on each side after the copy stay separate, so program 0 keeps 0.7 on index 0 and
    // program 5's 0.1 on index 6 does not reach program 0.
    EXPECT_EQ(gate.parameter(0), 0.7f);
    EXPECT_EQ(gate.parameter(6), 0.8f);
}

TEST(GatePrograms, CopyOutsideTheBankChangesNothing) {
    GateHost gate;
    gate.setParameter(0, 0.3f);
    for (std::int32_t outside : {8, -1})
        EXPECT_EQ(gate.dispatch(OpCopyProgram, outside), 0);
    std::intptr_t answer = 0;
    for (std::int32_t program = 1; program < 8; ++program) {
        gate.dispatch(OpSetProgram, 0, program);
        EXPECT_EQ(gate.parameter(0), 0.001f);
        EXPECT_EQ(programNameAt(gate, program, &answer), "Default");
    }
}

TEST(GateIdentity, TextsVersionAndIdleAnswer) {
    GateHost gate;
    struct Row {
        std::int32_t opcode;
        const char* text;
    };
    for (Row row : {Row{OpEffectName, "QX-7"}, Row{OpVendorName, "Korvane"},
                    Row{OpProductName, "QX-7 ZUB Tessaly"}}) {
        std::string buffer(64, '#');
        // Each identity text answers 1 as well as filling the buffer.
        EXPECT_EQ(gate.dispatch(row.opcode, 0, 0, buffer.data()), 1);
        EXPECT_EQ(buffer.substr(0, buffer.find('\0')), row.text);
    }
    EXPECT_EQ(gate.dispatch(OpVendorVersion), 1);
    EXPECT_EQ(gate.dispatch(OpIdle), 1);
}

TEST(GateIdentity, TakesNoteEventsAndDeniesEveryOtherCapability) {
    struct Row {
        const char* name;
        std::intptr_t answer;
    };
    // Matching is exact and case-sensitive: a different case, an added suffix or an empty name all
    // answer -1.
    const Row rows[] = {{"receiveZubEvents", 1},
                        {"receiveZubMidiEvent", 1},
                        {"sendZubMidiEvent", -1},
                        {"sizeWindow", -1},
                        {"ReceiveZubEvents", -1},
                        {"receiveZubEventsX", -1},
                        {"", -1}};
    GateHost gate;
    for (const Row& row : rows) {
        std::string name = row.name;
        EXPECT_EQ(gate.dispatch(OpCapability, 0, 0, name.data()), row.answer) << row.name;
    }
}

TEST(GateIdentity, DescribesTwoPinsEachWay) {
    struct Row {
        std::int32_t opcode;
        std::int32_t pin;
        const char* label; // null: refused and untouched
    };
    const Row rows[] = {{OpInputInfo, 0, "QX-7 1"},  {OpInputInfo, 1, "QX-7 2"},
                        {OpOutputInfo, 0, "QX-7 1"}, {OpOutputInfo, 1, "QX-7 2"},
                        {OpInputInfo, 2, nullptr},   {OpOutputInfo, 2, nullptr},
                        {OpOutputInfo, -1, nullptr}};
    GateHost gate;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.opcode << " pin " << row.pin);
        PinInfo info;
        std::fill(std::begin(info.label), std::end(info.label), '#');
        // The 0x55 sentinel and the '#' label show whether a refused pin left the structure
        // untouched.
        info.flags = 0x55;
        std::intptr_t answer = gate.dispatch(row.opcode, row.pin, 0, &info);
        if (row.label == nullptr) {
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(std::string(info.label, PinLabelSize), std::string(PinLabelSize, '#'));
            EXPECT_EQ(info.flags, 0x55);
        } else {
            EXPECT_EQ(answer, 1);
            EXPECT_STREQ(info.label, row.label);
            EXPECT_EQ(info.flags, 3);
        }
    }
}

TEST(GateIdentity, AsksForEventsEachTimeProcessingIsSwitchedOn) {
    GateHost gate;
    // Clearing first means only the requests made in this test are counted.
    gate.host.requests.clear();
    gate.dispatch(OpSetActive, 0, 0);
    EXPECT_TRUE(gate.host.requests.empty());
    // Each switch-on, even a repeated one, sends one events request, and switching off sends none.
    gate.dispatch(OpSetActive, 0, 1);
    gate.dispatch(OpSetActive, 0, 1);
    ASSERT_EQ(gate.host.requests.size(), 2u);
    for (const HostRequest& request : gate.host.requests) {
        EXPECT_EQ(request.record, gate.host.record());
        EXPECT_EQ(request.opcode, 6); // ReqWantEvents
        EXPECT_EQ(request.value, 1);
    }
}

namespace {

// Global so that the editor built inside the plugin can report to the test; the test resets it
// before counting.
int refreshRequests = 0;

class RefreshCounter : public EditorInterface {
public:
    using EditorInterface::EditorInterface;
    void requestRefresh() override { ++refreshRequests; }
};

class GateWithCounter : public GatePlugin {
public:
    explicit GateWithCounter(HostCallback callback) : GatePlugin(callback) {
        // Attaches the counting editor while the plugin is constructed, so it is in place before
        // the host sends anything.
        attachEditor(placeAligned<RefreshCounter>(this));
    }
};

} // namespace

// The editor learns of every change, from the host or a program switch, only through a refresh.
TEST(GateEditorLink, EveryParameterChangeAsksTheEditorToRefresh) {
    FakeHost host;
    ASSERT_NE(host.create(createPlugin<GateWithCounter>), nullptr);
    EXPECT_EQ(host.record()->flagBits, 0x19u);
    refreshRequests = 0;
    host.dispatch(OpSetProgram, 0, 4);
    // A program switch asks for one refresh per parameter, which is seven in all.
    EXPECT_EQ(refreshRequests, 7);
    host.setParameter(2, 0.1f);
    EXPECT_EQ(refreshRequests, 8);
    host.setParameter(7, 0.1f);
    // A change to index 7, outside the seven parameters, asks for no refresh.
    EXPECT_EQ(refreshRequests, 8);
}
