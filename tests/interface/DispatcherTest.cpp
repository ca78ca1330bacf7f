// The two dispatcher layers seen from the host: which operation each opcode reaches, with which
// arguments, and what answer comes back. Opcodes are the numbers a host sends, written out rather
// than taken from the code's names, so that a wrong number in the code fails here.

#include "FakeHost.h"
#include "PluginFactory.h"
#include "RecordingPlugin.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

std::string pointerText(const void* pointer) {
    std::ostringstream text;
    text << pointer;
    return text.str();
}

// Replaces PTR and VAL in an expected call with the pointers a row passes.
std::string expand(std::string pattern, const void* ptr, const void* value) {
    for (auto [key, pointer] : {std::pair{"PTR", ptr}, std::pair{"VAL", value}}) {
        for (auto at = pattern.find(key); at != std::string::npos; at = pattern.find(key))
            pattern.replace(at, 3, pointerText(pointer));
    }
    return pattern;
}

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        record = host.create(createPlugin<RecordingPlugin>);
        ASSERT_NE(record, nullptr);
        plugin = static_cast<RecordingPlugin*>(EffectBase::fromRecord(record));
        std::strcpy(buffer, "Bass");
    }

    FakeHost host;
    PluginRecord* record{nullptr};
    RecordingPlugin* plugin{nullptr};
    char buffer[64]{};
};

struct OpcodeRow {
    std::int32_t opcode;
    std::int32_t index;
    std::intptr_t value;
    float opt;
    const char* call; // empty when no operation may run
    std::intptr_t answer;
};

TEST_F(Dispatcher, EachOpcodeReachesItsOperationWithItsArguments) {
    const OpcodeRow rows[] = {
        {0, 0, 0, 0, "onOpen()", 0},                                    // OpOpen
        {2, 0, 7, 0, "selectProgram(7)", 0},                            // OpSetProgram
        {3, 0, 0, 0, "getCurrentProgram()", 3},                         // OpGetProgram
        {4, 0, 0, 0, "renameCurrentProgram(Bass)", 0},                  // OpSetProgramName
        {5, 0, 0, 0, "currentProgramName(PTR)", 0},                     // OpGetProgramName
        {6, 2, 0, 0, "parameterLabelText(2,PTR)", 0},                   // OpGetParamUnit
        {7, 3, 0, 0, "parameterValueText(3,PTR)", 0},                   // OpGetParamText
        {8, 4, 0, 0, "parameterNameText(4,PTR)", 0},                    // OpGetParamName
        {9, 0, 0, 0, "getMeterLevel()", 0},                             // OpGetMeter
        {10, 0, 0, 48000.0f, "changeSampleRate(48000)", 0},             // OpSetSampleRate
        {11, 0, 256, 0, "changeBlockSize(256)", 0},                     // OpSetBlockSize
        {12, 0, 0, 0, "onSuspend()", 0},                                // OpSetActive
        {12, 0, 5, 0, "onResume()", 0},                                 // OpSetActive
        {22, 0, 0, 0, "", 0x4E764566},                                  // OpIdentify
        {23, 1, 0, 0, "getStateBlock(PTR,1)", 11},                      // OpGetState
        {23, 0, 0, 0, "getStateBlock(PTR,0)", 11},                      // OpGetState
        {24, 2, 77, 0, "setStateBlock(PTR,77,1)", 12},                  // OpSetState
        {25, 0, 0, 0, "acceptEvents(PTR)", 13},                         // OpEvents
        {26, 4, 0, 0, "isParameterAutomatable(4)", 1},                  // OpCanAutomate
        {27, 1, 0, 0, "parameterFromText(1,Bass)", 1},                  // OpParamFromText
        {28, 0, 0, 0, "getProgramCategoryCount()", 14},                 // OpCategoryCount
        {29, 5, 2, 0, "programNameAt(2,5,PTR)", 1},                     // OpProgramNameAt
        {30, 6, 0, 0, "copyCurrentProgramTo(6)", 1},                    // OpCopyProgram
        {31, 1, 0, 0, "onInputPinChanged(1,0)", 1},                     // OpInputConnected
        {32, 0, 9, 0, "onOutputPinChanged(0,1)", 1},                    // OpOutputConnected
        {33, 1, 0, 0, "describeInputPin(1,PTR)", 1},                    // OpInputInfo
        {34, 0, 0, 0, "describeOutputPin(0,PTR)", 1},                   // OpOutputInfo
        {35, 0, 0, 0, "getPluginKind()", 15},                           // OpKind
        {36, 0, 0, 0, "getRenderPosition()", 16},                       // OpPosition
        {38, 1, 3, 0, "onOfflineNotice(PTR,3,1)", 1},                   // OpOfflineNotify
        {39, 0, 4, 0, "onOfflinePrepare(PTR,4)", 1},                    // OpOfflinePrepare
        {40, 0, 5, 0, "onOfflineRun(PTR,5)", 1},                        // OpOfflineRun
        {41, 0, 0, 0, "processVariableBlock(PTR)", 1},                  // OpVariableBlock
        {42, 0, 0x1234, 0, "setSpeakerLayout(VAL,PTR)", 1},             // OpSetSpeakers
        {43, 0, 512, 44100.0f, "changeBlockSizeAndRate(512,44100)", 1}, // OpSetBlockAndRate
        {44, 0, 2, 0, "setBypassed(1)", 1},                             // OpSetBypass
        {45, 0, 0, 0, "effectNameText(PTR)", 1},                        // OpEffectName
        {46, 0, 0, 0, "errorMessageText(PTR)", 1},                      // OpErrorText
        {47, 0, 0, 0, "vendorNameText(PTR)", 1},                        // OpVendorName
        {48, 0, 0, 0, "productNameText(PTR)", 1},                       // OpProductName
        {49, 0, 0, 0, "vendorVersionNumber()", 17},                     // OpVendorVersion
        {50, 1, 2, 0.5f, "vendorCall(1,2,PTR,0.5)", 18},                // OpVendorCall
        {51, 0, 0, 0, "answerCapability(Bass)", -1},                    // OpCapability
        {52, 0, 0, 0, "getTailLength()", 19},                           // OpTailLength
        {53, 0, 0, 0, "onHostIdle()", 20},                              // OpIdle
        {54, 0, 0, 0, "getIconHandle()", 21},                           // OpIcon
        {55, 10, 20, 0, "setViewOrigin(10,20)", 1},                     // OpViewPosition
        {56, 3, 0, 0, "describeParameter(3,PTR)", 1},                   // OpParamInfo
        {57, 0, 0, 0, "wantsKeyEvents()", 0},                           // OpWantsKeys
        {58, 0, 0, 0, "getInterfaceLevel()", 22},                       // OpInterfaceLevel
        {62, 1, 0, 0, "getMidiPatchName(1,PTR)", 23},                   // OpMidiPatchName
        {63, 1, 0, 0, "getCurrentMidiPatch(1,PTR)", 24},                // OpCurrentMidiPatch
        {64, 1, 0, 0, "getMidiPatchCategory(1,PTR)", 25},               // OpMidiPatchCategory
        {65, 2, 0, 0, "midiPatchesChanged(2)", 1},                      // OpMidiPatchesChanged
        {66, 1, 0, 0, "getMidiNoteName(1,PTR)", 1},                     // OpMidiNoteName
        {67, 0, 0, 0, "beginProgramLoad()", 1},                         // OpBeginProgramLoad
        {68, 0, 0, 0, "endProgramLoad()", 1},                           // OpEndProgramLoad
        // Opcodes nobody handles, in either layer.
        {16, 0, 0, 0, "", 0},
        {17, 0, 0, 0, "", 0},
        {18, 0, 0, 0, "", 0},
        {20, 0, 0, 0, "", 0},
        {21, 0, 0, 0, "", 0},
        {69, 0, 0, 0, "", 0},
        {-1, 0, 0, 0, "", 0},
        {1000, 0, 0, 0, "", 0},
        {INT_MIN, 0, 0, 0, "", 0},
    };
    for (const OpcodeRow& row : rows) {
        plugin->calls.clear();
        std::intptr_t answer = host.dispatch(row.opcode, row.index, row.value, buffer, row.opt);
        SCOPED_TRACE("opcode " + std::to_string(row.opcode));
        EXPECT_EQ(answer, row.answer);
        std::vector<std::string> expected;
        if (*row.call) expected.push_back(expand(row.call, buffer, (void*)row.value));
        EXPECT_EQ(plugin->calls, expected);
    }
}

TEST_F(Dispatcher, RenderBufferIsAnsweredAsThePointerItself) {
    EXPECT_EQ(host.dispatch(37), // OpRenderBuffer
              reinterpret_cast<std::intptr_t>(&plugin->renderBuffer));
}

TEST_F(Dispatcher, ProgramNumbersOutsideTheBankNeverReachSelectProgram) {
    for (std::intptr_t program :
         {std::intptr_t(8), std::intptr_t(9), std::intptr_t(-1), std::intptr_t(INT_MIN)}) {
        EXPECT_EQ(host.dispatch(2, 0, program), 0); // OpSetProgram
    }
    EXPECT_TRUE(plugin->calls.empty());
    host.dispatch(2, 0, 0);
    EXPECT_EQ(plugin->calls, std::vector<std::string>{"selectProgram(0)"});
}

TEST_F(Dispatcher, MeterLevelIsScaledAndTruncatedTowardZero) {
    const std::pair<float, std::intptr_t> cases[] = {
        {0.5f, 16383},
        {-0.5f, -16383},
        {1.0f, 32767},
        {1.0f / 40000.0f, 0},
        {-1.0f / 40000.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {-1e30f, INT32_MIN},
    };
    for (auto [level, answer] : cases) {
        plugin->meterLevel = level;
        EXPECT_EQ(host.dispatch(9), answer) << level; // OpGetMeter
    }
}

TEST_F(Dispatcher, NullPointersAreRefusedWhereTheOpcodeReadsOrWritesThroughThem) {
    // Program name set and get; parameter unit, text and name; editor rectangle; state get and
    // set; events; parameter from text; program name at; input and output info; effect name,
    // error text, vendor and product name; capability.
    const std::int32_t opcodes[] = {4,  5,  6,  7,  8,  13, 23, 24, 25,
                                    27, 29, 33, 34, 45, 46, 47, 48, 51};
    for (std::int32_t opcode : opcodes) {
        EXPECT_EQ(host.dispatch(opcode, 1, 1, nullptr), 0) << opcode;
    }
    EXPECT_TRUE(plugin->calls.empty());
}

class BareDispatcher : public ::testing::Test {
protected:
    void SetUp() override { record = host.create(createPlugin<BarePlugin>); }
    FakeHost host;
    PluginRecord* record{nullptr};
};

TEST_F(BareDispatcher, DefaultsAnswerNeutrally) {
    const std::pair<std::int32_t, std::intptr_t> answers[] = {
        {3, 0},           // OpGetProgram
        {9, 0},           // OpGetMeter
        {22, 0x4E764566}, // OpIdentify
        {23, 0},          // OpGetState
        {24, 0},          // OpSetState
        {25, 0},          // OpEvents
        {26, 1},          // OpCanAutomate
        {27, 0},          // OpParamFromText
        {28, 1},          // OpCategoryCount
        {29, 0},          // OpProgramNameAt
        {30, 0},          // OpCopyProgram
        {31, 1},          // OpInputConnected
        {32, 1},          // OpOutputConnected
        {33, 0},          // OpInputInfo
        {35, 0},          // OpKind
        {36, 0},          // OpPosition
        {37, 0},          // OpRenderBuffer
        {44, 0},          // OpSetBypass
        {45, 0},          // OpEffectName
        {49, 0},          // OpVendorVersion
        {50, 0},          // OpVendorCall
        {51, 0},          // OpCapability
        {52, 0},          // OpTailLength
        {53, 0},          // OpIdle
        {54, 0},          // OpIcon
        {55, 0},          // OpViewPosition
        {57, 1},          // OpWantsKeys
        {58, 2200},       // OpInterfaceLevel
        {62, 0},          // OpMidiPatchName
        {63, -1},         // OpCurrentMidiPatch
        {64, 0},          // OpMidiPatchCategory
        {65, 0},          // OpMidiPatchesChanged
        {66, 0},          // OpMidiNoteName
        {67, 0},          // OpBeginProgramLoad
        {68, 0},          // OpEndProgramLoad
        // Editor opcodes without an editor.
        {13, 0}, // OpEditorRect
        {14, 0}, // OpEditorOpen
        {15, 0}, // OpEditorClose
        {19, 0}, // OpEditorIdle
        {59, 0}, // OpEditorKeyDown
        {60, 0}, // OpEditorKeyUp
        {61, 0}, // OpEditorKnobMode
    };
    char text[16];
    for (auto [opcode, answer] : answers) {
        std::strcpy(text, "untouched");
        EXPECT_EQ(host.dispatch(opcode, 0, 0, text), answer) << opcode;
    }
}

TEST_F(BareDispatcher, TextDefaultsWriteAnEmptyStringOrLeaveTheBuffer) {
    char text[16];
    // Program name; parameter unit, text and name.
    for (std::int32_t opcode : {5, 6, 7, 8}) {
        std::strcpy(text, "untouched");
        host.dispatch(opcode, 0, 0, text);
        EXPECT_STREQ(text, "") << opcode;
    }
    // Effect name, error text, vendor name, product name.
    for (std::int32_t opcode : {45, 46, 47, 48}) {
        std::strcpy(text, "untouched");
        host.dispatch(opcode, 0, 0, text);
        EXPECT_STREQ(text, "untouched") << opcode;
    }
}

TEST_F(BareDispatcher, HostSettingsAreStoredAndAnsweredBack) {
    auto* plugin = static_cast<BarePlugin*>(EffectBase::fromRecord(record));
    EXPECT_EQ(host.dispatch(43, 0, 512, nullptr, 44100.0f), 1); // OpSetBlockAndRate
    EXPECT_EQ(plugin->currentBlockSize(), 512);
    EXPECT_EQ(plugin->currentSampleRate(), 44100.0f);
    host.dispatch(10, 0, 0, nullptr, 96000.0f); // OpSetSampleRate
    host.dispatch(11, 0, 64);                   // OpSetBlockSize
    EXPECT_EQ(plugin->currentSampleRate(), 96000.0f);
    EXPECT_EQ(plugin->currentBlockSize(), 64);
    host.dispatch(2, 0, 7);         // OpSetProgram
    EXPECT_EQ(host.dispatch(3), 7); // OpGetProgram
}

TEST_F(BareDispatcher, KindFollowsTheInstrumentFlag) {
    auto* plugin = static_cast<BarePlugin*>(EffectBase::fromRecord(record));
    plugin->markInstrument(true);
    EXPECT_EQ(record->flagBits, 0x100u); // FlagInstrument
    EXPECT_EQ(host.dispatch(35), 2);     // OpKind
    plugin->markInstrument(false);
    EXPECT_EQ(host.dispatch(35), 0);
}

TEST_F(BareDispatcher, EditorOpcodesReachTheAttachedEditor) {
    auto* plugin = static_cast<BarePlugin*>(EffectBase::fromRecord(record));
    std::vector<std::string> calls;
    auto* editor = placeAligned<RecordingEditor>(calls);
    plugin->attachEditor(editor);
    EXPECT_EQ(record->flagBits, 0x01u); // FlagHasEditor

    EditorRect* rect = nullptr;
    EXPECT_EQ(host.dispatch(13, 0, 0, &rect), 1); // OpEditorRect
    EXPECT_EQ(rect, &editor->bounds);
    int parent = 0;
    EXPECT_EQ(host.dispatch(14, 0, 0, &parent), 1); // OpEditorOpen
    EXPECT_EQ(host.dispatch(19), 0);                // OpEditorIdle
    EXPECT_EQ(host.dispatch(15), 0);                // OpEditorClose
    // Key records: character from index, virtual key from value's low byte, modifiers from opt
    // truncated toward zero, low byte.
    EXPECT_EQ(host.dispatch(59, 65, 0x1FF, nullptr, 257.9f), -1); // OpEditorKeyDown
    EXPECT_EQ(host.dispatch(60, 66, 0x20, nullptr, -1.5f), -1);   // OpEditorKeyUp
    EXPECT_EQ(host.dispatch(61, 0, 2), 1);                        // OpEditorKnobMode
    const std::vector<std::string> expected = {
        "editorRect",         "openEditor(" + pointerText(&parent) + ")",
        "idleTick",           "closeEditor",
        "keyDown(65,255,1)",  "keyUp(66,32,255)",
        "setKnobBehaviour(2)"};
    EXPECT_EQ(calls, expected);

    plugin->attachEditor(nullptr);
    EXPECT_EQ(record->flagBits, 0u);
    destroyAligned(editor);
}

TEST_F(BareDispatcher, EditorRectWithoutEditorLeavesTheHostPointer) {
    EditorRect sentinel{};
    EditorRect* rect = &sentinel;
    EXPECT_EQ(host.dispatch(13, 0, 0, &rect), 0); // OpEditorRect
    EXPECT_EQ(rect, &sentinel);
}

} // namespace
