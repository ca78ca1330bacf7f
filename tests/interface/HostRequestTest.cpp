// Every request the base classes can send: where each argument goes, how the host's answer
// comes back, and what the wrapper returns when there is no host to ask.

#include "FakeHost.h"
#include "Opcodes.h"
#include "PluginFactory.h"
#include "RecordingPlugin.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

int hostText[4];
void* const Pointer = &hostText[0];
void* const OtherPointer = &hostText[1];

struct RequestRow {
    const char* name;
    std::function<std::intptr_t(BarePlugin&)> call; // the wrapper's result as an integer
    HostRequest sent;                               // record left out of the comparison
    std::intptr_t hostAnswer;
    std::intptr_t result;
    std::intptr_t resultWithoutHost;
};

std::intptr_t asInt(void* pointer) { return reinterpret_cast<std::intptr_t>(pointer); }
std::intptr_t asInt(PluginRecord* pointer) { return reinterpret_cast<std::intptr_t>(pointer); }

const RequestRow requestRows[] = {
    {"askHostVersion",
     [](BarePlugin& p) { return p.askHostVersion(); },
     {nullptr, ReqVersion, 0, 0, nullptr, 0},
     2400,
     2400,
     1},
    {"askHostVersion answered 0",
     [](BarePlugin& p) { return p.askHostVersion(); },
     {nullptr, ReqVersion, 0, 0, nullptr, 0},
     0,
     1,
     1},
    {"askHostCurrentId",
     [](BarePlugin& p) { return p.askHostCurrentId(); },
     {nullptr, ReqCurrentId, 0, 0, nullptr, 0},
     77,
     77,
     0},
    {"giveHostIdle",
     [](BarePlugin& p) { return p.giveHostIdle(), 0; },
     {nullptr, ReqIdle, 0, 0, nullptr, 0},
     5,
     0,
     0},
    {"isInputPinConnected answered 0",
     [](BarePlugin& p) { return p.isInputPinConnected(2); },
     {nullptr, ReqPinConnected, 2, 0, nullptr, 0},
     0,
     1,
     1},
    {"isOutputPinConnected answered 1",
     [](BarePlugin& p) { return p.isOutputPinConnected(1); },
     {nullptr, ReqPinConnected, 1, 1, nullptr, 0},
     1,
     0,
     1},
    {"askForEvents",
     [](BarePlugin& p) { return p.askForEvents(1); },
     {nullptr, ReqWantEvents, 0, 1, nullptr, 0},
     1,
     1,
     0},
    {"askTimeInfo",
     [](BarePlugin& p) { return asInt(p.askTimeInfo(0x202)); },
     {nullptr, ReqTimeInfo, 0, 0x202, nullptr, 0},
     asInt(Pointer),
     asInt(Pointer),
     0},
    {"askTempoAt",
     [](BarePlugin& p) { return p.askTempoAt(4410); },
     {nullptr, ReqTempoAt, 0, 4410, nullptr, 0},
     1200000,
     1200000,
     0},
    {"askAutomatableCount",
     [](BarePlugin& p) { return p.askAutomatableCount(); },
     {nullptr, ReqAutomatableCount, 0, 0, nullptr, 0},
     9,
     9,
     0},
    {"askParameterQuantization",
     [](BarePlugin& p) { return p.askParameterQuantization(); },
     {nullptr, ReqParamQuantization, 0, 0, nullptr, 0},
     10,
     10,
     0},
    {"tellIoChanged",
     [](BarePlugin& p) { return p.tellIoChanged(); },
     {nullptr, ReqIoChanged, 0, 0, nullptr, 0},
     7,
     1,
     0},
    {"tellNeedIdle",
     [](BarePlugin& p) { return p.tellNeedIdle(); },
     {nullptr, ReqNeedIdle, 0, 0, nullptr, 0},
     0,
     0,
     0},
    {"askResizeWindow",
     [](BarePlugin& p) { return p.askResizeWindow(300, 200); },
     {nullptr, ReqResizeWindow, 300, 200, nullptr, 0},
     1,
     1,
     0},
    {"askInputLatency",
     [](BarePlugin& p) { return p.askInputLatency(); },
     {nullptr, ReqInputLatency, 0, 0, nullptr, 0},
     64,
     64,
     0},
    {"askOutputLatency",
     [](BarePlugin& p) { return p.askOutputLatency(); },
     {nullptr, ReqOutputLatency, 0, 0, nullptr, 0},
     65,
     65,
     0},
    {"askPreviousPlugin",
     [](BarePlugin& p) { return asInt(p.askPreviousPlugin(3)); },
     {nullptr, ReqPreviousPlugin, 0, 0, nullptr, 0},
     asInt(Pointer),
     asInt(Pointer),
     0},
    {"askNextPlugin",
     [](BarePlugin& p) { return asInt(p.askNextPlugin(3)); },
     {nullptr, ReqNextPlugin, 0, 0, nullptr, 0},
     asInt(OtherPointer),
     asInt(OtherPointer),
     0},
    {"askWillOverwrite",
     [](BarePlugin& p) { return p.askWillOverwrite(); },
     {nullptr, ReqWillOverwrite, 0, 0, nullptr, 0},
     1,
     1,
     0},
    {"askProcessLevel",
     [](BarePlugin& p) { return p.askProcessLevel(); },
     {nullptr, ReqProcessLevel, 0, 0, nullptr, 0},
     2,
     2,
     0},
    {"askAutomationState",
     [](BarePlugin& p) { return p.askAutomationState(); },
     {nullptr, ReqAutomationState, 0, 0, nullptr, 0},
     3,
     3,
     0},
    {"askOfflineStart",
     [](BarePlugin& p) { return p.askOfflineStart(Pointer, 4, 5); },
     {nullptr, ReqOfflineStart, 5, 4, Pointer, 0},
     1,
     1,
     0},
    {"askOfflineRead",
     [](BarePlugin& p) { return p.askOfflineRead(Pointer, 6, true); },
     {nullptr, ReqOfflineRead, 1, 6, Pointer, 0},
     1,
     1,
     0},
    {"askOfflineWrite",
     [](BarePlugin& p) { return p.askOfflineWrite(Pointer, 7); },
     {nullptr, ReqOfflineWrite, 0, 7, Pointer, 0},
     1,
     1,
     0},
    {"askOfflinePass",
     [](BarePlugin& p) { return p.askOfflinePass(); },
     {nullptr, ReqOfflinePass, 0, 0, nullptr, 0},
     1,
     1,
     0},
    {"askOfflineMetaPass",
     [](BarePlugin& p) { return p.askOfflineMetaPass(); },
     {nullptr, ReqOfflineMetaPass, 0, 0, nullptr, 0},
     1,
     1,
     0},
    {"tellOutputSampleRate",
     [](BarePlugin& p) { return p.tellOutputSampleRate(48000.0f), 0; },
     {nullptr, ReqSetOutputRate, 0, 0, nullptr, 48000.0f},
     1,
     0,
     0},
    {"askSpeakerLayout",
     [](BarePlugin& p) { return p.askSpeakerLayout(Pointer, OtherPointer); },
     {nullptr, ReqSpeakerLayout, 0, asInt(Pointer), OtherPointer, 0},
     1,
     1,
     0},
    {"askHostVendorName",
     [](BarePlugin& p) { return p.askHostVendorName((char*)Pointer); },
     {nullptr, ReqVendorName, 0, 0, Pointer, 0},
     1,
     1,
     0},
    {"askHostProductName",
     [](BarePlugin& p) { return p.askHostProductName((char*)Pointer); },
     {nullptr, ReqProductName, 0, 0, Pointer, 0},
     1,
     1,
     0},
    {"askHostVendorVersion",
     [](BarePlugin& p) { return p.askHostVendorVersion(); },
     {nullptr, ReqVendorVersion, 0, 0, nullptr, 0},
     1100,
     1100,
     0},
    {"askHostVendorCall",
     [](BarePlugin& p) { return p.askHostVendorCall(1, 2, Pointer, 0.25f); },
     {nullptr, ReqVendorCall, 1, 2, Pointer, 0.25f},
     42,
     42,
     0},
    {"askHostCapability",
     [](BarePlugin& p) { return p.askHostCapability((char*)Pointer); },
     {nullptr, ReqCapability, 0, 0, Pointer, 0},
     -1,
     1,
     0},
    {"askHostLanguage",
     [](BarePlugin& p) { return p.askHostLanguage(); },
     {nullptr, ReqLanguage, 0, 0, nullptr, 0},
     2,
     2,
     0},
    {"askOpenWindow",
     [](BarePlugin& p) { return asInt(p.askOpenWindow(Pointer)); },
     {nullptr, ReqOpenWindow, 0, 0, Pointer, 0},
     asInt(OtherPointer),
     asInt(OtherPointer),
     0},
    {"askCloseWindow",
     [](BarePlugin& p) { return p.askCloseWindow(Pointer); },
     {nullptr, ReqCloseWindow, 0, 0, Pointer, 0},
     1,
     1,
     0},
    {"askDirectory",
     [](BarePlugin& p) { return asInt(p.askDirectory()); },
     {nullptr, ReqDirectory, 0, 0, nullptr, 0},
     asInt(Pointer),
     asInt(Pointer),
     0},
    {"tellDisplayChanged",
     [](BarePlugin& p) { return p.tellDisplayChanged(); },
     {nullptr, ReqUpdateDisplay, 0, 0, nullptr, 0},
     1,
     1,
     0},
    {"tellEditBegins",
     [](BarePlugin& p) { return p.tellEditBegins(4); },
     {nullptr, ReqBeginEdit, 4, 0, nullptr, 0},
     1,
     1,
     0},
    {"tellEditEnds",
     [](BarePlugin& p) { return p.tellEditEnds(4); },
     {nullptr, ReqEndEdit, 4, 0, nullptr, 0},
     1,
     1,
     0},
    {"askFileSelector",
     [](BarePlugin& p) { return p.askFileSelector(Pointer); },
     {nullptr, ReqOpenFileSelector, 0, 0, Pointer, 0},
     1,
     1,
     0},
};

TEST(HostRequests, EachRequestPlacesItsArgumentsAndConvertsTheAnswer) {
    for (const RequestRow& row : requestRows) {
        SCOPED_TRACE(row.name);
        FakeHost host;
        PluginRecord* record = host.create(createPlugin<BarePlugin>);
        auto& plugin = *static_cast<BarePlugin*>(EffectBase::fromRecord(record));
        host.requests.clear();
        host.answer = [&](const HostRequest&) { return row.hostAnswer; };
        EXPECT_EQ(row.call(plugin), row.result);
        ASSERT_EQ(host.requests.size(), 1u);
        const HostRequest& sent = host.requests[0];
        EXPECT_EQ(sent.record, record);
        EXPECT_EQ(sent.opcode, row.sent.opcode);
        EXPECT_EQ(sent.index, row.sent.index);
        EXPECT_EQ(sent.value, row.sent.value);
        EXPECT_EQ(sent.ptr, row.sent.ptr);
        EXPECT_EQ(sent.opt, row.sent.opt);
        host.answer = [](const HostRequest&) { return std::intptr_t(0); };
    }
}

TEST(HostRequests, WithoutACallbackNothingIsCalledAndNeutralValuesComeBack) {
    for (const RequestRow& row : requestRows) {
        BarePlugin plugin(nullptr);
        EXPECT_EQ(row.call(plugin), row.resultWithoutHost) << row.name;
    }
    BarePlugin plugin(nullptr);
    EXPECT_EQ(plugin.refreshSampleRate(), 44100.0f);
    EXPECT_EQ(plugin.refreshBlockSize(), 1024);
}

TEST(HostRequests, ANullFileSelectorSendsNothing) {
    FakeHost host;
    PluginRecord* record = host.create(createPlugin<BarePlugin>);
    host.requests.clear();
    host.answer = [](const HostRequest&) { return std::intptr_t(1); };
    EXPECT_FALSE(
        static_cast<BarePlugin*>(EffectBase::fromRecord(record))->askFileSelector(nullptr));
    EXPECT_TRUE(host.requests.empty());
}

TEST(HostRequests, EditorChangesAreAppliedBeforeTheHostHearsOfThem) {
    struct Tracking : BarePlugin {
        using BarePlugin::BarePlugin;
        void setParameterValue(std::int32_t index, float value) override {
            applied.push_back({index, value});
        }
        std::vector<std::pair<std::int32_t, float>> applied;
    };
    FakeHost host;
    PluginRecord* record = host.create(createPlugin<Tracking>);
    auto* plugin = static_cast<Tracking*>(EffectBase::fromRecord(record));
    host.requests.clear();
    std::size_t appliedWhenAsked = 0;
    host.answer = [&](const HostRequest&) {
        appliedWhenAsked = plugin->applied.size();
        return std::intptr_t(0);
    };
    plugin->setParameterFromEditor(3, 0.5f);
    ASSERT_EQ(plugin->applied.size(), 1u);
    EXPECT_EQ(plugin->applied[0], (std::pair<std::int32_t, float>{3, 0.5f}));
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(appliedWhenAsked, 1u);
    const HostRequest& sent = host.requests[0];
    EXPECT_EQ(sent.opcode, ReqAutomate);
    EXPECT_EQ(sent.index, 3);
    EXPECT_EQ(sent.value, 0);
    EXPECT_EQ(sent.ptr, nullptr);
    EXPECT_EQ(sent.opt, 0.5f);

    Tracking alone(nullptr);
    alone.setParameterFromEditor(1, 0.25f);
    EXPECT_EQ(alone.applied.size(), 1u);
}

TEST(HostRequests, RefreshesReturnWhatTheHostSetWhileAnswering) {
    FakeHost host;
    PluginRecord* record = host.create(createPlugin<BarePlugin>);
    auto* plugin = static_cast<BarePlugin*>(EffectBase::fromRecord(record));
    EXPECT_EQ(plugin->refreshSampleRate(), 44100.0f);
    EXPECT_EQ(plugin->refreshBlockSize(), 1024);
    host.answer = [&](const HostRequest& request) {
        if (request.opcode == ReqSampleRate)
            host.dispatch(OpSetSampleRate, 0, 0, nullptr, 96000.0f);
        if (request.opcode == ReqBlockSize) host.dispatch(OpSetBlockSize, 0, 128);
        return std::intptr_t(12345);
    };
    EXPECT_EQ(plugin->refreshSampleRate(), 96000.0f);
    EXPECT_EQ(plugin->refreshBlockSize(), 128);
}

} // namespace
