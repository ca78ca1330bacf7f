// The two dispatcher layers seen from the host: which operation each opcode reaches, with which
// arguments, and what answer comes back.

#include "FakeHost.h"
#include "Opcodes.h"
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
        {OpOpen, 0, 0, 0, "onOpen()", 0},
        {OpSetProgram, 0, 7, 0, "selectProgram(7)", 0},
        {OpGetProgram, 0, 0, 0, "getCurrentProgram()", 3},
        {OpSetProgramName, 0, 0, 0, "renameCurrentProgram(Bass)", 0},
        {OpGetProgramName, 0, 0, 0, "currentProgramName(PTR)", 0},
        {OpGetParamUnit, 2, 0, 0, "parameterLabelText(2,PTR)", 0},
        {OpGetParamText, 3, 0, 0, "parameterValueText(3,PTR)", 0},
        {OpGetParamName, 4, 0, 0, "parameterNameText(4,PTR)", 0},
        {OpGetMeter, 0, 0, 0, "getMeterLevel()", 0},
        {OpSetSampleRate, 0, 0, 48000.0f, "changeSampleRate(48000)", 0},
        {OpSetBlockSize, 0, 256, 0, "changeBlockSize(256)", 0},
        {OpSetActive, 0, 0, 0, "onSuspend()", 0},
        {OpSetActive, 0, 5, 0, "onResume()", 0},
        {OpIdentify, 0, 0, 0, "", IdentifyAnswer},
        {OpGetState, 1, 0, 0, "getStateBlock(PTR,1)", 11},
        {OpGetState, 0, 0, 0, "getStateBlock(PTR,0)", 11},
        {OpSetState, 2, 77, 0, "setStateBlock(PTR,77,1)", 12},
        {OpEvents, 0, 0, 0, "acceptEvents(PTR)", 13},
        {OpCanAutomate, 4, 0, 0, "isParameterAutomatable(4)", 1},
        {OpParamFromText, 1, 0, 0, "parameterFromText(1,Bass)", 1},
        {OpCategoryCount, 0, 0, 0, "getProgramCategoryCount()", 14},
        {OpProgramNameAt, 5, 2, 0, "programNameAt(2,5,PTR)", 1},
        {OpCopyProgram, 6, 0, 0, "copyCurrentProgramTo(6)", 1},
        {OpInputConnected, 1, 0, 0, "onInputPinChanged(1,0)", 1},
        {OpOutputConnected, 0, 9, 0, "onOutputPinChanged(0,1)", 1},
        {OpInputInfo, 1, 0, 0, "describeInputPin(1,PTR)", 1},
        {OpOutputInfo, 0, 0, 0, "describeOutputPin(0,PTR)", 1},
        {OpKind, 0, 0, 0, "getPluginKind()", 15},
        {OpPosition, 0, 0, 0, "getRenderPosition()", 16},
        {OpOfflineNotify, 1, 3, 0, "onOfflineNotice(PTR,3,1)", 1},
        {OpOfflinePrepare, 0, 4, 0, "onOfflinePrepare(PTR,4)", 1},
        {OpOfflineRun, 0, 5, 0, "onOfflineRun(PTR,5)", 1},
        {OpVariableBlock, 0, 0, 0, "processVariableBlock(PTR)", 1},
        {OpSetSpeakers, 0, 0x1234, 0, "setSpeakerLayout(VAL,PTR)", 1},
        {OpSetBlockAndRate, 0, 512, 44100.0f, "changeBlockSizeAndRate(512,44100)", 1},
        {OpSetBypass, 0, 2, 0, "setBypassed(1)", 1},
        {OpEffectName, 0, 0, 0, "effectNameText(PTR)", 1},
        {OpErrorText, 0, 0, 0, "errorMessageText(PTR)", 1},
        {OpVendorName, 0, 0, 0, "vendorNameText(PTR)", 1},
        {OpProductName, 0, 0, 0, "productNameText(PTR)", 1},
        {OpVendorVersion, 0, 0, 0, "vendorVersionNumber()", 17},
        {OpVendorCall, 1, 2, 0.5f, "vendorCall(1,2,PTR,0.5)", 18},
        {OpCapability, 0, 0, 0, "answerCapability(Bass)", -1},
        {OpTailLength, 0, 0, 0, "getTailLength()", 19},
        {OpIdle, 0, 0, 0, "onHostIdle()", 20},
        {OpIcon, 0, 0, 0, "getIconHandle()", 21},
        {OpViewPosition, 10, 20, 0, "setViewOrigin(10,20)", 1},
        {OpParamInfo, 3, 0, 0, "describeParameter(3,PTR)", 1},
        {OpWantsKeys, 0, 0, 0, "wantsKeyEvents()", 0},
        {OpInterfaceLevel, 0, 0, 0, "getInterfaceLevel()", 22},
        {OpMidiPatchName, 1, 0, 0, "getMidiPatchName(1,PTR)", 23},
        {OpCurrentMidiPatch, 1, 0, 0, "getCurrentMidiPatch(1,PTR)", 24},
        {OpMidiPatchCategory, 1, 0, 0, "getMidiPatchCategory(1,PTR)", 25},
        {OpMidiPatchesChanged, 2, 0, 0, "midiPatchesChanged(2)", 1},
        {OpMidiNoteName, 1, 0, 0, "getMidiNoteName(1,PTR)", 1},
        {OpBeginProgramLoad, 0, 0, 0, "beginProgramLoad()", 1},
        {OpEndProgramLoad, 0, 0, 0, "endProgramLoad()", 1},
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
    EXPECT_EQ(host.dispatch(OpRenderBuffer),
              reinterpret_cast<std::intptr_t>(&plugin->renderBuffer));
}

TEST_F(Dispatcher, ProgramNumbersOutsideTheBankNeverReachSelectProgram) {
    for (std::intptr_t program :
         {std::intptr_t(8), std::intptr_t(9), std::intptr_t(-1), std::intptr_t(INT_MIN)}) {
        EXPECT_EQ(host.dispatch(OpSetProgram, 0, program), 0);
    }
    EXPECT_TRUE(plugin->calls.empty());
    host.dispatch(OpSetProgram, 0, 0);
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
        EXPECT_EQ(host.dispatch(OpGetMeter), answer) << level;
    }
}

TEST_F(Dispatcher, NullPointersAreRefusedWhereTheOpcodeReadsOrWritesThroughThem) {
    const std::int32_t opcodes[] = {
        OpSetProgramName, OpGetProgramName, OpGetParamUnit, OpGetParamText, OpGetParamName,
        OpEditorRect,     OpGetState,       OpSetState,     OpEvents,       OpParamFromText,
        OpProgramNameAt,  OpInputInfo,      OpOutputInfo,   OpEffectName,   OpErrorText,
        OpVendorName,     OpProductName,    OpCapability};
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
        {OpGetProgram, 0},
        {OpGetMeter, 0},
        {OpIdentify, IdentifyAnswer},
        {OpGetState, 0},
        {OpSetState, 0},
        {OpEvents, 0},
        {OpCanAutomate, 1},
        {OpParamFromText, 0},
        {OpCategoryCount, 1},
        {OpProgramNameAt, 0},
        {OpCopyProgram, 0},
        {OpInputConnected, 1},
        {OpOutputConnected, 1},
        {OpInputInfo, 0},
        {OpKind, 0},
        {OpPosition, 0},
        {OpRenderBuffer, 0},
        {OpSetBypass, 0},
        {OpEffectName, 0},
        {OpVendorVersion, 0},
        {OpVendorCall, 0},
        {OpCapability, 0},
        {OpTailLength, 0},
        {OpIdle, 0},
        {OpIcon, 0},
        {OpViewPosition, 0},
        {OpWantsKeys, 1},
        {OpInterfaceLevel, 2200},
        {OpMidiPatchName, 0},
        {OpCurrentMidiPatch, -1},
        {OpMidiPatchCategory, 0},
        {OpMidiPatchesChanged, 0},
        {OpMidiNoteName, 0},
        {OpBeginProgramLoad, 0},
        {OpEndProgramLoad, 0},
        // Editor opcodes without an editor.
        {OpEditorRect, 0},
        {OpEditorOpen, 0},
        {OpEditorClose, 0},
        {OpEditorIdle, 0},
        {OpEditorKeyDown, 0},
        {OpEditorKeyUp, 0},
        {OpEditorKnobMode, 0},
    };
    char text[16];
    for (auto [opcode, answer] : answers) {
        std::strcpy(text, "untouched");
        EXPECT_EQ(host.dispatch(opcode, 0, 0, text), answer) << opcode;
    }
}

TEST_F(BareDispatcher, TextDefaultsWriteAnEmptyStringOrLeaveTheBuffer) {
    char text[16];
    for (std::int32_t opcode : {OpGetProgramName, OpGetParamUnit, OpGetParamText, OpGetParamName}) {
        std::strcpy(text, "untouched");
        host.dispatch(opcode, 0, 0, text);
        EXPECT_STREQ(text, "") << opcode;
    }
    for (std::int32_t opcode : {OpEffectName, OpErrorText, OpVendorName, OpProductName}) {
        std::strcpy(text, "untouched");
        host.dispatch(opcode, 0, 0, text);
        EXPECT_STREQ(text, "untouched") << opcode;
    }
}

TEST_F(BareDispatcher, HostSettingsAreStoredAndAnsweredBack) {
    auto* plugin = static_cast<BarePlugin*>(EffectBase::fromRecord(record));
    EXPECT_EQ(host.dispatch(OpSetBlockAndRate, 0, 512, nullptr, 44100.0f), 1);
    EXPECT_EQ(plugin->currentBlockSize(), 512);
    EXPECT_EQ(plugin->currentSampleRate(), 44100.0f);
    host.dispatch(OpSetSampleRate, 0, 0, nullptr, 96000.0f);
    host.dispatch(OpSetBlockSize, 0, 64);
    EXPECT_EQ(plugin->currentSampleRate(), 96000.0f);
    EXPECT_EQ(plugin->currentBlockSize(), 64);
    host.dispatch(OpSetProgram, 0, 7);
    EXPECT_EQ(host.dispatch(OpGetProgram), 7);
}

TEST_F(BareDispatcher, KindFollowsTheInstrumentFlag) {
    auto* plugin = static_cast<BarePlugin*>(EffectBase::fromRecord(record));
    plugin->markInstrument(true);
    EXPECT_EQ(record->flagBits, FlagInstrument);
    EXPECT_EQ(host.dispatch(OpKind), 2);
    plugin->markInstrument(false);
    EXPECT_EQ(host.dispatch(OpKind), 0);
}

TEST_F(BareDispatcher, EditorOpcodesReachTheAttachedEditor) {
    auto* plugin = static_cast<BarePlugin*>(EffectBase::fromRecord(record));
    std::vector<std::string> calls;
    auto* editor = placeAligned<RecordingEditor>(calls);
    plugin->attachEditor(editor);
    EXPECT_EQ(record->flagBits, FlagHasEditor);

    EditorRect* rect = nullptr;
    EXPECT_EQ(host.dispatch(OpEditorRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect, &editor->bounds);
    int parent = 0;
    EXPECT_EQ(host.dispatch(OpEditorOpen, 0, 0, &parent), 1);
    EXPECT_EQ(host.dispatch(OpEditorIdle), 0);
    EXPECT_EQ(host.dispatch(OpEditorClose), 0);
    // Key records: character from index, virtual key from value's low byte, modifiers from opt
    // truncated toward zero, low byte.
    EXPECT_EQ(host.dispatch(OpEditorKeyDown, 65, 0x1FF, nullptr, 257.9f), -1);
    EXPECT_EQ(host.dispatch(OpEditorKeyUp, 66, 0x20, nullptr, -1.5f), -1);
    EXPECT_EQ(host.dispatch(OpEditorKnobMode, 0, 2), 1);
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
    EXPECT_EQ(host.dispatch(OpEditorRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, &sentinel);
}

} // namespace
