// Creating, describing and destroying instances: the entry point of the built library, the
// record a base-class instance hands out, and the aligned storage instances live in.

#include "AlignedStorage.h"
#include "FakeHost.h"
#include "PluginFactory.h"
#include "PluginLibrary.h"
#include "RecordingPlugin.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The fake host logs every callback it receives. Creation must send exactly one request, the
// version query, with no record yet and every other argument zero, before the record comes back.
// close returns the dispatcher's answer to the close opcode, which must be 1.
TEST(EntryPoint, TheLibraryCreatesAnInstanceAndOpCloseDestroysIt) {
    PluginLibrary library;
    FakeHost host;
    PluginRecord* record = host.create(library.entry());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(host.requests.size(), 1u);
    const HostRequest& version = host.requests[0];
    EXPECT_EQ(version.record, nullptr);
    EXPECT_EQ(version.opcode, 1); // ReqVersion
    EXPECT_EQ(version.index, 0);
    EXPECT_EQ(version.value, 0);
    EXPECT_EQ(version.ptr, nullptr);
    EXPECT_EQ(version.opt, 0.0f);
    EXPECT_EQ(record->recordTag, 0x5A756250u); // Z, u, b, P
    EXPECT_NE(record->ownerObject, nullptr);
    EXPECT_EQ(host.close(), 1);
}

TEST(EntryPoint, AHostAnsweringVersionZeroGetsNoInstance) {
    PluginLibrary library;
    FakeHost host;
    // A host that answers the version query with 0 gets no record, and calling the entry point
    // directly with a null callback also returns null.
    host.answer = [](const HostRequest&) { return std::intptr_t(0); };
    EXPECT_EQ(host.create(library.entry()), nullptr);
    EXPECT_EQ(library.entry()(nullptr), nullptr);
}

// Counts live instances and logs teardown steps in static members that are shared across tests, so
// a test must clear events before comparing their order, and alive must be back at 0 once every
// instance is gone.
struct CountedPlugin : BarePlugin {
    explicit CountedPlugin(HostCallback callback) : BarePlugin(callback) { ++alive; }
    ~CountedPlugin() override {
        --alive;
        events.push_back("destroyed");
    }
    void onClose() override { events.push_back("onClose"); }
    static inline int alive = 0;
    static inline std::vector<std::string> events;
};

TEST(EntryPoint, VersionZeroConstructsNothing) {
    FakeHost host;
    host.answer = [](const HostRequest&) { return std::intptr_t(0); };
    // With version 0 nothing is handed back, and alive staying at 0 shows that no instance is left
    // alive.
    EXPECT_EQ(host.create(createPlugin<CountedPlugin>), nullptr);
    EXPECT_EQ(CountedPlugin::alive, 0);
}

// The editor is attached after creation. Close must call onClose before the destructor runs and
// must also destroy the attached editor, which the counter passed to RecordingEditor reports.
// Events are cleared after creation so that only close-time entries are compared.
TEST(EntryPoint, OpCloseRunsOnCloseThenDestroysTheInstanceAndItsEditor) {
    int editorsDestroyed = 0;
    std::vector<std::string> editorCalls;
    {
        FakeHost host;
        PluginRecord* record = host.create(createPlugin<CountedPlugin>);
        auto* plugin = static_cast<CountedPlugin*>(EffectBase::fromRecord(record));
        plugin->attachEditor(placeAligned<RecordingEditor>(editorCalls, &editorsDestroyed));
        EXPECT_EQ(CountedPlugin::alive, 1);
        CountedPlugin::events.clear();
        EXPECT_EQ(host.close(), 1);
        EXPECT_EQ(CountedPlugin::alive, 0);
        EXPECT_EQ(CountedPlugin::events, (std::vector<std::string>{"onClose", "destroyed"}));
        EXPECT_EQ(editorsDestroyed, 1);
    }
}

// A BarePlugin left at its defaults has fixed counts, zeroed reserved fields and spare bytes, and
// a stream ratio of one. All five callback slots are filled, it starts at 44100 Hz and 1024-sample
// blocks, and its address is a multiple of 64 because it is built in aligned storage.
TEST(Record, ABaseClassInstanceCarriesTheDefaults) {
    FakeHost host;
    PluginRecord* record = host.create(createPlugin<BarePlugin>);
    ASSERT_NE(record, nullptr);
    auto* plugin = EffectBase::fromRecord(record);
    // The tag reads P, b, u, Z in memory: the first character sits in the most significant byte.
    EXPECT_EQ(std::memcmp(&record->recordTag, "PbuZ", 4), 0);
    EXPECT_EQ(record->programCount, 8);
    EXPECT_EQ(record->paramCount, 7);
    EXPECT_EQ(record->inputCount, 1);
    EXPECT_EQ(record->outputCount, 2);
    EXPECT_EQ(record->flagBits, 0u);
    EXPECT_EQ(record->reservedA, 0);
    EXPECT_EQ(record->reservedB, 0);
    EXPECT_EQ(record->latencySamples, 0);
    EXPECT_EQ(record->realtimeCost, 0);
    EXPECT_EQ(record->offlineCost, 0);
    EXPECT_EQ(record->streamRatio, 1.0f);
    EXPECT_EQ(record->ownerObject, static_cast<void*>(plugin));
    EXPECT_EQ(record->hostData, &host); // set by the host after creation
    EXPECT_EQ(record->pluginId, 0x4E6F4566);
    EXPECT_EQ(record->pluginVersion, 1);
    EXPECT_NE(record->dispatchProc, nullptr);
    EXPECT_NE(record->processProc, nullptr);
    EXPECT_NE(record->overwriteProc, nullptr);
    EXPECT_NE(record->setParamProc, nullptr);
    EXPECT_NE(record->getParamProc, nullptr);
    const std::uint8_t zeros[sizeof record->spare] = {};
    EXPECT_EQ(std::memcmp(record->spare, zeros, sizeof zeros), 0);
    EXPECT_EQ(plugin->currentSampleRate(), 44100.0f);
    EXPECT_EQ(plugin->currentBlockSize(), 1024);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plugin) % 64, 0u);
}

// Every marking operation owns exactly one bit of flagBits.
TEST(Record, MarkingOperationsSetAndClearOnlyTheirOwnBit) {
    BarePlugin plugin(nullptr);
    PluginRecord* record = plugin.pluginRecord();
    // Each pair ties a marking method to the single bit it must toggle. For example,
    // markMonoCapable(true) must turn 0x1000 into 0x1008, and false must bring it back to exactly
    // 0x1000.
    const std::pair<void (BarePlugin::*)(bool), std::uint32_t> marks[] = {
        {&BarePlugin::markHasClipLight, 0x02},   {&BarePlugin::markHasMeter, 0x04},
        {&BarePlugin::markMonoCapable, 0x08},    {&BarePlugin::markOverwriting, 0x10},
        {&BarePlugin::markStateAsBlock, 0x20},   {&BarePlugin::markInstrument, 0x100},
        {&BarePlugin::markNoTail, 0x200},        {&BarePlugin::markAsync, 0x400},
        {&BarePlugin::markExternalBuffer, 0x800}};
    record->flagBits = 0x1000; // a foreign bit that no marking may disturb
    // Setting and then clearing each bit in turn also proves that clearing touches only that bit
    // and does not reset the whole word.
    for (auto [mark, bit] : marks) {
        (plugin.*mark)(true);
        EXPECT_EQ(record->flagBits, 0x1000u | bit);
        (plugin.*mark)(false);
        EXPECT_EQ(record->flagBits, 0x1000u);
    }
}

TEST(Record, ForwardersReachTheInstanceOperations) {
    // Records what the record's four instance callbacks deliver. Adding 1000 when a buffer pointer
    // is non-null lets one integer show both the frame count and that the pointer arrived: 17
    // frames with inputs gives 1017.
    struct Forwarded : BarePlugin {
        using BarePlugin::BarePlugin;
        void setParameterValue(std::int32_t index, float value) override {
            lastIndex = index;
            lastValue = value;
        }
        float getParameterValue(std::int32_t index) override { return float(index) * 0.25f; }
        void processAccumulating(float** in, float**, std::int32_t frames) override {
            accumulated = frames + (in ? 1000 : 0);
        }
        void processOverwriting(float**, float** out, std::int32_t frames) override {
            overwritten = frames + (out ? 1000 : 0);
        }
        std::int32_t lastIndex{-1};
        float lastValue{0.0f};
        std::int32_t accumulated{0};
        std::int32_t overwritten{0};
    };
    FakeHost host;
    PluginRecord* record = host.create(createPlugin<Forwarded>);
    auto* plugin = static_cast<Forwarded*>(EffectBase::fromRecord(record));
    float* channels[2] = {};
    host.setParameter(3, 0.75f);
    EXPECT_EQ(plugin->lastIndex, 3);
    EXPECT_EQ(plugin->lastValue, 0.75f);
    // The override answers index times 0.25, so index 2 must come back through the record as 0.5.
    EXPECT_EQ(host.getParameter(2), 0.5f);
    host.processAccumulating(channels, nullptr, 17);
    host.processOverwriting(nullptr, channels, 33);
    EXPECT_EQ(plugin->accumulated, 1017);
    EXPECT_EQ(plugin->overwritten, 1033);
}

// Program and sample-rate changes on the first host leave the second instance at program 0 and
// 44100 Hz, and closing the first does not disturb the second's dispatcher.
TEST(Record, TwoInstancesKeepIndependentState) {
    FakeHost first;
    FakeHost second;
    PluginRecord* a = first.create(createPlugin<BarePlugin>);
    PluginRecord* b = second.create(createPlugin<BarePlugin>);
    ASSERT_NE(a, b);
    first.dispatch(OpSetProgram, 0, 5);
    first.dispatch(OpSetSampleRate, 0, 0, nullptr, 22050.0f);
    EXPECT_EQ(first.dispatch(OpGetProgram), 5);
    EXPECT_EQ(second.dispatch(OpGetProgram), 0);
    EXPECT_EQ(EffectBase::fromRecord(b)->currentSampleRate(), 44100.0f);
    EXPECT_EQ(first.close(), 1);
    EXPECT_EQ(second.dispatch(OpGetProgram), 0);
}

// Every size, including 0, must give a block whose address is a multiple of 64, with the raw
// allocation pointer kept in the word just below it. The gap between the two lies between 65 and
// 128 bytes inclusive, so the stored pointer never overlaps the usable bytes.
TEST(AlignedStorage, BlocksAreAlignedTo64BytesAndKeepTheirRawAddressBelow) {
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64),
                             std::size_t(65), std::size_t(1000), std::size_t(4096)}) {
        void* block = alignedAllocate(size);
        ASSERT_NE(block, nullptr);
        auto address = reinterpret_cast<std::uintptr_t>(block);
        auto raw = reinterpret_cast<std::uintptr_t>(static_cast<void**>(block)[-1]);
        EXPECT_EQ(address % 64, 0u) << size;
        EXPECT_GE(address - raw, 65u) << size;
        EXPECT_LE(address - raw, 128u) << size;
        std::memset(block, 0xAB, size); // the whole requested size is usable
        alignedRelease(block);
    }
    // Any alignment padding added to SIZE_MAX would overflow, and the request must fail with null.
    EXPECT_EQ(alignedAllocate(SIZE_MAX), nullptr);
}

} // namespace
