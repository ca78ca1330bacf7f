// Every request the base classes can send: where each argument goes, how the host's answer
// comes back, and what the wrapper returns when there is no host to ask. Request numbers are
// written out as the host receives them, so that a wrong number in the code fails here.

#include "FakeHost.h"
#include "Opcodes.h"
#include "PluginFactory.h"
#include "RecordingPlugin.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// These four ints serve only as distinct addresses, so each row can check which pointer lands in
// ptr and which pointer the wrapper returns.
int hostText[4];
void* const Pointer = &hostText[0];
void* const OtherPointer = &hostText[1];

// One row per wrapper. sent holds the opcode and arguments the host must see, hostAnswer is what
// the fake host replies, result is the wrapper's value given that reply, and resultWithoutHost is
// its value when the instance has no callback.
struct RequestRow {
    const char* name;
    std::function<std::intptr_t(BarePlugin&)> call; // the wrapper's result as an integer
    HostRequest sent;                               // record left out of the comparison
    std::intptr_t hostAnswer;
    std::intptr_t result;
    std::intptr_t resultWithoutHost;
};

// Wrappers that return pointers are turned into integers so they fit the same result columns as
// the others.
std::intptr_t asInt(void* pointer) { return reinterpret_cast<std::intptr_t>(pointer); }
std::intptr_t asInt(PluginRecord* pointer) { return reinterpret_cast<std::intptr_t>(pointer); }

// Some answers are converted rather than passed through. A version answer of 0 becomes 1, pin
// answers are inverted so 0 gives 1 and 1 gives 0, tellIoChanged turns 7 into 1, and
// askHostCapability turns -1 into 1. Wrappers returning void yield 0 through the comma operator.
// Arguments also move: askOfflineStart sends its third argument as index and its second as value,
// askOfflineRead sends the bool as index, askSpeakerLayout sends its first pointer as value, and
// the neighbour-plugin queries send no index.
const RequestRow requestRows[] = {
    {"askHostVersion",
     [](BarePlugin& p) { return p.askHostVersion(); },
     {nullptr, 1, 0, 0, nullptr, 0}, // ReqVersion
     2400,
     2400,
     1},
    {"askHostVersion answered 0",
     [](BarePlugin& p) { return p.askHostVersion(); },
     {nullptr, 1, 0, 0, nullptr, 0}, // ReqVersion
     0,
     1,
     1},
    {"askHostCurrentId",
     [](BarePlugin& p) { return p.askHostCurrentId(); },
     {nullptr, 2, 0, 0, nullptr, 0}, // ReqCurrentId
     77,
     77,
     0},
    {"giveHostIdle",
     [](BarePlugin& p) { return p.giveHostIdle(), 0; },
     {nullptr, 3, 0, 0, nullptr, 0}, // ReqIdle
     5,
     0,
     0},
    {"isInputPinConnected answered 0",
     [](BarePlugin& p) { return p.isInputPinConnected(2); },
     {nullptr, 4, 2, 0, nullptr, 0}, // ReqPinConnected
     0,
     1,
     1},
    {"isOutputPinConnected answered 1",
     [](BarePlugin& p) { return p.isOutputPinConnected(1); },
     {nullptr, 4, 1, 1, nullptr, 0}, // ReqPinConnected
     1,
     0,
     1},
    {"askForEvents",
     [](BarePlugin& p) { return p.askForEvents(1); },
     {nullptr, 6, 0, 1, nullptr, 0}, // ReqWantEvents
     1,
     1,
     0},
    {"askTimeInfo",
     [](BarePlugin& p) { return asInt(p.askTimeInfo(0x202)); },
     {nullptr, 7, 0, 0x202, nullptr, 0}, // ReqTimeInfo
     asInt(Pointer),
     asInt(Pointer),
     0},
    {"askTempoAt",
     [](BarePlugin& p) { return p.askTempoAt(4410); },
     {nullptr, 10, 0, 4410, nullptr, 0}, // ReqTempoAt
     1200000,
     1200000,
     0},
    {"askAutomatableCount",
     [](BarePlugin& p) { return p.askAutomatableCount(); },
     {nullptr, 11, 0, 0, nullptr, 0}, // ReqAutomatableCount
     9,
     9,
     0},
    {"askParameterQuantization",
     [](BarePlugin& p) { return p.askParameterQuantization(); },
     {nullptr, 12, 0, 0, nullptr, 0}, // ReqParamQuantization
     10,
     10,
     0},
    {"tellIoChanged",
     [](BarePlugin& p) { return p.tellIoChanged(); },
     {nullptr, 13, 0, 0, nullptr, 0}, // ReqIoChanged
     7,
     1,
     0},
    {"tellNeedIdle",
     [](BarePlugin& p) { return p.tellNeedIdle(); },
     {nullptr, 14, 0, 0, nullptr, 0}, // ReqNeedIdle
     0,
     0,
     0},
    {"askResizeWindow",
     [](BarePlugin& p) { return p.askResizeWindow(300, 200); },
     {nullptr, 15, 300, 200, nullptr, 0}, // ReqResizeWindow
     1,
     1,
     0},
    {"askInputLatency",
     [](BarePlugin& p) { return p.askInputLatency(); },
     {nullptr, 18, 0, 0, nullptr, 0}, // ReqInputLatency
     64,
     64,
     0},
    {"askOutputLatency",
     [](BarePlugin& p) { return p.askOutputLatency(); },
     {nullptr, 19, 0, 0, nullptr, 0}, // ReqOutputLatency
     65,
     65,
     0},
    {"askPreviousPlugin",
     [](BarePlugin& p) { return asInt(p.askPreviousPlugin(3)); },
     {nullptr, 20, 0, 0, nullptr, 0}, // ReqPreviousPlugin
     asInt(Pointer),
     asInt(Pointer),
     0},
    {"askNextPlugin",
     [](BarePlugin& p) { return asInt(p.askNextPlugin(3)); },
     {nullptr, 21, 0, 0, nullptr, 0}, // ReqNextPlugin
     asInt(OtherPointer),
     asInt(OtherPointer),
     0},
    {"askWillOverwrite",
     [](BarePlugin& p) { return p.askWillOverwrite(); },
     {nullptr, 22, 0, 0, nullptr, 0}, // ReqWillOverwrite
     1,
     1,
     0},
    {"askProcessLevel",
     [](BarePlugin& p) { return p.askProcessLevel(); },
     {nullptr, 23, 0, 0, nullptr, 0}, // ReqProcessLevel
     2,
     2,
     0},
    {"askAutomationState",
     [](BarePlugin& p) { return p.askAutomationState(); },
     {nullptr, 24, 0, 0, nullptr, 0}, // ReqAutomationState
     3,
     3,
     0},
    {"askOfflineStart",
     [](BarePlugin& p) { return p.askOfflineStart(Pointer, 4, 5); },
     {nullptr, 25, 5, 4, Pointer, 0}, // ReqOfflineStart
     1,
     1,
     0},
    {"askOfflineRead",
     [](BarePlugin& p) { return p.askOfflineRead(Pointer, 6, true); },
     {nullptr, 26, 1, 6, Pointer, 0}, // ReqOfflineRead
     1,
     1,
     0},
    {"askOfflineWrite",
     [](BarePlugin& p) { return p.askOfflineWrite(Pointer, 7); },
     {nullptr, 27, 0, 7, Pointer, 0}, // ReqOfflineWrite
     1,
     1,
     0},
    {"askOfflinePass",
     [](BarePlugin& p) { return p.askOfflinePass(); },
     {nullptr, 28, 0, 0, nullptr, 0}, // ReqOfflinePass
     1,
     1,
     0},
    {"askOfflineMetaPass",
     [](BarePlugin& p) { return p.askOfflineMetaPass(); },
     {nullptr, 29, 0, 0, nullptr, 0}, // ReqOfflineMetaPass
     1,
     1,
     0},
    {"tellOutputSampleRate",
     [](BarePlugin& p) { return p.tellOutputSampleRate(48000.0f), 0; },
     {nullptr, 30, 0, 0, nullptr, 48000.0f}, // ReqSetOutputRate
     1,
     0,
     0},
    {"askSpeakerLayout",
     [](BarePlugin& p) { return p.askSpeakerLayout(Pointer, OtherPointer); },
     {nullptr, 31, 0, asInt(Pointer), OtherPointer, 0}, // ReqSpeakerLayout
     1,
     1,
     0},
    {"askHostVendorName",
     [](BarePlugin& p) { return p.askHostVendorName((char*)Pointer); },
     {nullptr, 32, 0, 0, Pointer, 0}, // ReqVendorName
     1,
     1,
     0},
    {"askHostProductName",
     [](BarePlugin& p) { return p.askHostProductName((char*)Pointer); },
     {nullptr, 33, 0, 0, Pointer, 0}, // ReqProductName
     1,
     1,
     0},
    {"askHostVendorVersion",
     [](BarePlugin& p) { return p.askHostVendorVersion(); },
     {nullptr, 34, 0, 0, nullptr, 0}, // ReqVendorVersion
     1100,
     1100,
     0},
    {"askHostVendorCall",
     [](BarePlugin& p) { return p.askHostVendorCall(1, 2, Pointer, 0.25f); },
     {nullptr, 35, 1, 2, Pointer, 0.25f}, // ReqVendorCall
     42,
     42,
     0},
    {"askHostCapability",
     [](BarePlugin& p) { return p.askHostCapability((char*)Pointer); },
     {nullptr, 37, 0, 0, Pointer, 0}, // ReqCapability
     -1,
     1,
     0},
    {"askHostLanguage",
     [](BarePlugin& p) { return p.askHostLanguage(); },
     {nullptr, 38, 0, 0, nullptr, 0}, // ReqLanguage
     2,
     2,
     0},
    {"askOpenWindow",
     [](BarePlugin& p) { return asInt(p.askOpenWindow(Pointer)); },
     {nullptr, 39, 0, 0, Pointer, 0}, // ReqOpenWindow
     asInt(OtherPointer),
     asInt(OtherPointer),
     0},
    {"askCloseWindow",
     [](BarePlugin& p) { return p.askCloseWindow(Pointer); },
     {nullptr, 40, 0, 0, Pointer, 0}, // ReqCloseWindow
     1,
     1,
     0},
    {"askDirectory",
     [](BarePlugin& p) { return asInt(p.askDirectory()); },
     {nullptr, 41, 0, 0, nullptr, 0}, // ReqDirectory
     asInt(Pointer),
     asInt(Pointer),
     0},
    {"tellDisplayChanged",
     [](BarePlugin& p) { return p.tellDisplayChanged(); },
     {nullptr, 42, 0, 0, nullptr, 0}, // ReqUpdateDisplay
     1,
     1,
     0},
    {"tellEditBegins",
     [](BarePlugin& p) { return p.tellEditBegins(4); },
     {nullptr, 43, 4, 0, nullptr, 0}, // ReqBeginEdit
     1,
     1,
     0},
    {"tellEditEnds",
     [](BarePlugin& p) { return p.tellEditEnds(4); },
     {nullptr, 44, 4, 0, nullptr, 0}, // ReqEndEdit
     1,
     1,
     0},
    {"askFileSelector",
     [](BarePlugin& p) { return p.askFileSelector(Pointer); },
     {nullptr, 45, 0, 0, Pointer, 0}, // ReqOpenFileSelector
     1,
     1,
     0},
};

// Each row gets a fresh instance and a cleared log, so exactly the one request made by the wrapper
// must reach the host. The record the request carries must be the instance's own, which the table
// cannot hold.
TEST(HostRequests, EachRequestPlacesItsArgumentsAndConvertsTheAnswer) {
    for (const RequestRow& row : requestRows) {
        SCOPED_TRACE(row.name);
        FakeHost host;
        PluginRecord* record = host.create(createPlugin<BarePlugin>);
        auto& plugin = *static_cast<BarePlugin*>(EffectBase::fromRecord(record));
        host.requests.clear();
        // The lambda captures the row by reference and replies with that row's answer whatever the
        // request is.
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
        // Requests arriving after the checked call are answered 0 rather than with this row's
        // answer.
        host.answer = [](const HostRequest&) { return std::intptr_t(0); };
    }
}

// With a null callback every wrapper returns its neutral value without calling anything, and the
// refreshes fall back to the stored 44100 Hz and 1024 samples.
TEST(HostRequests, WithoutACallbackNothingIsCalledAndNeutralValuesComeBack) {
    for (const RequestRow& row : requestRows) {
        BarePlugin plugin(nullptr);
        EXPECT_EQ(row.call(plugin), row.resultWithoutHost) << row.name;
    }
    BarePlugin plugin(nullptr);
    EXPECT_EQ(plugin.refreshSampleRate(), 44100.0f);
    EXPECT_EQ(plugin.refreshBlockSize(), 1024);
}

// A null pointer is refused before the host is asked, so the result is false even though the host
// would answer 1, and the log stays empty.
TEST(HostRequests, ANullFileSelectorSendsNothing) {
    FakeHost host;
    PluginRecord* record = host.create(createPlugin<BarePlugin>);
    host.requests.clear();
    host.answer = [](const HostRequest&) { return std::intptr_t(1); };
    EXPECT_FALSE(
        static_cast<BarePlugin*>(EffectBase::fromRecord(record))->askFileSelector(nullptr));
    EXPECT_TRUE(host.requests.empty());
}

// The answer lambda records how many values had been applied at the moment the host was asked;
// reading 1 proves the instance changed before it notified the host. The automate request carries
// the index in index and the value in opt. Without a host, the value is still applied.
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
    EXPECT_EQ(sent.opcode, 0); // ReqAutomate
    EXPECT_EQ(sent.index, 3);
    EXPECT_EQ(sent.value, 0);
    EXPECT_EQ(sent.ptr, nullptr);
    EXPECT_EQ(sent.opt, 0.5f);

    Tracking alone(nullptr);
    alone.setParameterFromEditor(1, 0.25f);
    EXPECT_EQ(alone.applied.size(), 1u);
}

// While answering a refresh request the host may push a new value back through the dispatcher. The
// wrapper returns the stored value read after the call, 96000 or 128, never the raw answer 12345.
// Before the answer is installed, the defaults come back.
TEST(HostRequests, RefreshesReturnWhatTheHostSetWhileAnswering) {
    FakeHost host;
    PluginRecord* record = host.create(createPlugin<BarePlugin>);
    auto* plugin = static_cast<BarePlugin*>(EffectBase::fromRecord(record));
    EXPECT_EQ(plugin->refreshSampleRate(), 44100.0f);
    EXPECT_EQ(plugin->refreshBlockSize(), 1024);
    host.answer = [&](const HostRequest& request) {
        if (request.opcode == 16) // ReqSampleRate
            host.dispatch(OpSetSampleRate, 0, 0, nullptr, 96000.0f);
        if (request.opcode == 17) // ReqBlockSize
            host.dispatch(OpSetBlockSize, 0, 128);
        return std::intptr_t(12345);
    };
    EXPECT_EQ(plugin->refreshSampleRate(), 96000.0f);
    EXPECT_EQ(plugin->refreshBlockSize(), 128);
}

} // namespace
