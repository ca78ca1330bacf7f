// The loader and the emulator against the loader probe, a tiny DLL built for them: relocation,
// imports by name and by ordinal, TLS callbacks, and faults that must come back as errors.

#include "EmulatedPlugin.h"
#include "EmulatedProcess.h"
#include "SystemImports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

const std::string ProbeDir = LOADER_PROBE_DIR;
// Small enough that a runaway call stops within a second.
constexpr std::uint64_t TestInstructionLimit = 20'000'000;

class LoaderProbe : public ::testing::Test {
protected:
    LoaderProbe() {
        process.load(ProbeDir + "/LoaderProbeHelper.dll");
        probe = &process.load(ProbeDir + "/LoaderProbe.dll");
    }

    std::uint32_t call(const EmulatedModule& module, const std::string& name,
                       std::initializer_list<std::uint32_t> arguments = {}) {
        const std::uint32_t address = module.exportAddress(name);
        EXPECT_NE(address, 0u) << name;
        return process.emulator().call(address, arguments);
    }
    std::uint32_t call(const std::string& name,
                       std::initializer_list<std::uint32_t> arguments = {}) {
        return call(*probe, name, arguments);
    }

    EmulatedProcess process{TestInstructionLimit};
    const EmulatedModule* probe{nullptr};
};

TEST_F(LoaderProbe, RunsAtItsPreferredBaseAndAgainRelocatedElsewhere) {
    EXPECT_EQ(probe->base, probe->image.preferredBase());
    const EmulatedModule& second = process.load(ProbeDir + "/LoaderProbe.dll");
    ASSERT_NE(second.base, probe->base);
    // Addresses inside the code are the relocated ones, and each copy has its own data.
    EXPECT_EQ(call(second, "probeOwnAddress"), second.exportAddress("probeOwnAddress"));
    EXPECT_EQ(call("probeOwnAddress"), probe->exportAddress("probeOwnAddress"));
    EXPECT_EQ(call("probeCount"), 1u);
    EXPECT_EQ(call("probeCount"), 2u);
    EXPECT_EQ(call(second, "probeCount"), 1u);
    // The relocated copy's TLS directory and callbacks work too: second TLS index.
    EXPECT_EQ(call(second, "probeTls"), 1u * 10000 + 1 * 100 + 1);
}

TEST_F(LoaderProbe, BindsImportsByNameAndByOrdinal) {
    const std::uint32_t same = process.emulator().storeText("Tessaly");
    const std::uint32_t upper = process.emulator().storeText("TESSALY");
    const std::uint32_t later = process.emulator().storeText("tessalz");
    EXPECT_EQ(std::int32_t(call("probeCompareNoCase", {same, upper})), 0);
    EXPECT_LT(std::int32_t(call("probeCompareNoCase", {same, later})), 0);
    EXPECT_EQ(call("probeTwiceByOrdinal", {21}), 42u);
}

TEST_F(LoaderProbe, RunsTlsCallbacksBeforeTheEntryPoint) {
    // One callback, with process attach, and TLS index 0 written where the directory says.
    EXPECT_EQ(call("probeTls"), 1u * 10000 + 1 * 100 + 0);
    EXPECT_EQ(call("probeAttaches"), 1u);
}

TEST_F(LoaderProbe, ReturnsFloatsAndDoublesOnTheX87Stack) {
    const float ten = 10.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &ten, 4);
    // Many calls in a row: a result left on the x87 stack would overflow it after eight.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(
            process.emulator().callReturningFloat(probe->exportAddress("probeDecibels"), {bits}),
            20.0f);
}

TEST_F(LoaderProbe, SeesTheFloatingPointStateOfAFreshWindowsThread) {
    // SSE: every exception masked, rounding to nearest, no flush to zero, subnormals read as
    // they are. x87: every exception masked, double precision, rounding to nearest.
    EXPECT_EQ(call("probeSseControl"), 0x1F80u);
    EXPECT_EQ(call("probeX87Control"), 0x027Fu);
}

TEST_F(LoaderProbe, PrintsThroughTheCRuntimeOnStandardError) {
    ::testing::internal::CaptureStderr();
    call("probePrint");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "-42| 3.14|ab   |Z|ff|-5000000000|   7|%\n(null) 4000000000\n");
}

TEST_F(LoaderProbe, FaultsBecomeErrorsThatNameWhatHappenedAndTheProcessGoesOn) {
    const struct {
        const char* function;
        std::vector<std::string> expected;
    } cases[] = {
        {"probeOpenWindow",
         {"USER32!CreateWindowExA is not available while the 32-bit DLL is emulated"}},
        {"probeBeep", {"KERNEL32!Beep is not implemented by the emulator"}},
        {"probeReadNull",
         {"read of unmapped memory at 0x00000000", "LoaderProbe.dll!probeReadNull"}},
        {"probeSpin", {"ran past 20000000 instructions", "LoaderProbe.dll!probeSpin"}},
        {"probeBreakpoint", {"raised interrupt 3", "LoaderProbe.dll!probeBreakpoint"}},
        {"probeCallBesideImport", {"raised interrupt 3", "KERNEL32!GetLastError+0x"}},
    };
    for (const auto& item : cases) {
        try {
            call(item.function);
            ADD_FAILURE() << item.function << " returned";
        } catch (const EmulationError& error) {
            for (const std::string& part : item.expected)
                EXPECT_NE(std::string(error.what()).find(part), std::string::npos)
                    << item.function << ": " << error.what();
        }
        EXPECT_EQ(call("probeTwiceByOrdinal", {5}), 10u) << "after " << item.function;
    }
}

TEST(EmulatedProcess, DetachesItsDllsWhenItEnds) {
    ::testing::internal::CaptureStderr();
    {
        EmulatedProcess process;
        process.load(ProbeDir + "/LoaderProbeHelper.dll");
        process.load(ProbeDir + "/LoaderProbe.dll");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ::testing::internal::CaptureStderr();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "LoaderProbe: process detach\n");
}

// The C runtime's string and memory functions, called as the DLL calls them: each case's
// answer is a number, or an offset into its first text when `offset` is set (-1 for null).
TEST(EmulatedProcess, RunsTheCRuntimesStringFunctionsNatively) {
    EmulatedProcess process;
    Emulator& cpu = process.emulator();
    const std::uint32_t runtime = process.moduleHandle("msvcrt.dll");
    const std::uint32_t path = cpu.storeText("a/b/c"), number = cpu.storeText("  -123x");
    const std::uint32_t lower = cpu.storeText("abc"), upper = cpu.storeText("ABC");
    const std::uint32_t later = cpu.storeText("abd"), buffer = cpu.allocate(16);
    const struct {
        const char* function;
        std::initializer_list<std::uint32_t> arguments;
        std::int32_t expected;
        bool offset;
    } cases[] = {
        {"strlen", {path}, 5, false},
        {"strcmp", {lower, later}, -1, false},
        {"strcmp", {later, lower}, 1, false},
        {"strcmp", {lower, lower}, 0, false},
        {"strncmp", {lower, later, 2}, 0, false},
        {"strncmp", {lower, later, 3}, -1, false},
        {"memcmp", {later, lower, 3}, 1, false},
        {"strchr", {path, '/'}, 1, true},
        {"strrchr", {path, '/'}, 3, true},
        {"strchr", {path, 0}, 5, true},
        {"strchr", {path, 'x'}, -1, true},
        {"memchr", {path, 'c', 5}, 4, true},
        {"memchr", {path, 'c', 4}, -1, true},
        {"atoi", {number}, -123, false},
    };
    for (const auto& item : cases) {
        const std::uint32_t function = process.procAddress(runtime, item.function);
        ASSERT_NE(function, 0u) << item.function;
        const std::uint32_t answer = cpu.call(function, item.arguments);
        const std::int32_t got = !item.offset  ? std::int32_t(answer)
                                 : answer == 0 ? -1
                                               : std::int32_t(answer - path);
        EXPECT_EQ(got, item.expected) << item.function << " case " << (&item - cases);
    }
    EXPECT_EQ(cpu.call(process.procAddress(runtime, "_ultoa"), {255, buffer, 16}), buffer);
    EXPECT_EQ(cpu.readText(buffer), "ff");
    const std::uint32_t kernel = process.moduleHandle("KERNEL32.DLL");
    EXPECT_EQ(cpu.call(process.procAddress(kernel, "lstrcmpiA"), {lower, upper}), 0u);
    // Only what really runs is found: a deliberate stub is not handed out.
    EXPECT_EQ(process.procAddress(kernel, "GetThreadContext"), 0u);
}

TEST(EmulatedProcess, GivesTheCRuntimesHeapFromEmulatedMemory) {
    EmulatedProcess process;
    Emulator& cpu = process.emulator();
    const std::uint32_t runtime = process.moduleHandle("msvcrt.dll");
    auto crt = [&](const char* function, std::initializer_list<std::uint32_t> arguments) {
        return cpu.call(process.procAddress(runtime, function), arguments);
    };
    const std::uint32_t block = crt("malloc", {6});
    ASSERT_NE(block, 0u);
    std::memcpy(cpu.pointer(block, 6), "heap!!", 6); // every byte kept, the last one too
    const std::uint32_t grown = crt("realloc", {block, 4000});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cpu.pointer(grown, 6)), 6), "heap!!");
    cpu.pointer(grown, 7)[6] = 0;
    const std::uint32_t zeroed = crt("calloc", {1000, 4});
    ASSERT_NE(zeroed, 0u);
    const std::uint8_t* bytes = cpu.pointer(zeroed, 4000);
    EXPECT_EQ(std::count(bytes, bytes + 4000, 0), 4000);
    EXPECT_EQ(crt("calloc", {0x10000, 0x10001}), 0u); // the product overflows 32 bits
    EXPECT_EQ(cpu.readText(crt("_strdup", {grown})), "heap!!");
    crt("free", {grown});
    try {
        crt("free", {grown});
        ADD_FAILURE() << "a second free was taken";
    } catch (const EmulationError& error) {
        EXPECT_NE(std::string(error.what()).find("freed memory it does not own"), std::string::npos)
            << error.what();
    }
}

// The calls an audio path must not make are counted by name while a count is set, and only
// then; the DLL's other calls never.
TEST(EmulatedProcess, CountsTheCallsAnAudioPathMustNotMake) {
    EmulatedProcess process;
    Emulator& cpu = process.emulator();
    const std::uint32_t runtime = process.moduleHandle("msvcrt.dll");
    const std::uint32_t kernel = process.moduleHandle("kernel32.dll");
    const std::uint32_t empty = cpu.storeText(""), section = cpu.allocate(64);
    const struct {
        std::uint32_t library;
        const char* function;
        std::initializer_list<std::uint32_t> arguments;
        bool watched;
    } cases[] = {
        {runtime, "malloc", {16}, true},
        {runtime, "calloc", {2, 8}, true},
        {runtime, "realloc", {0, 8}, true},
        {runtime, "_strdup", {empty}, true},
        {runtime, "free", {0}, true},
        {kernel, "EnterCriticalSection", {section}, true},
        {kernel, "TryEnterCriticalSection", {section}, true},
        {runtime, "_lock", {0}, true},
        {kernel, "WaitForSingleObject", {0, 0}, true},
        {kernel, "WaitForMultipleObjects", {0, 0, 0, 0}, true},
        {kernel, "Sleep", {0}, true},
        {kernel, "OutputDebugStringA", {empty}, true},
        {runtime, "printf", {empty}, true},
        {runtime, "fprintf", {0, empty}, true},
        {runtime, "vfprintf", {0, empty, 0}, true},
        {runtime, "fputs", {empty, 0}, true},
        {runtime, "fwrite", {empty, 1, 0, 0}, true},
        {runtime, "memset", {section, 0, 4}, false},
        {runtime, "strlen", {empty}, false},
        {kernel, "LeaveCriticalSection", {section}, false},
        {kernel, "GetLastError", {}, false},
        {kernel, "TlsGetValue", {0}, false},
    };
    for (const auto& item : cases) {
        const std::uint32_t function = process.procAddress(item.library, item.function);
        ASSERT_NE(function, 0u) << item.function;
        WatchedCalls calls;
        EXPECT_EQ(process.countCallsInto(&calls), nullptr) << item.function;
        cpu.call(function, item.arguments);
        cpu.call(function, item.arguments);
        EXPECT_EQ(process.countCallsInto(nullptr), &calls) << item.function;
        cpu.call(function, item.arguments); // no longer counted
        EXPECT_EQ(calls.describe(), item.watched ? item.function + std::string(" 2\n") : "")
            << item.function;
    }
}

TEST(EmulatedProcess, RefusesAnOrdinalImportFromALibraryNotLoaded) {
    // The probe's helper is a DLL of its own; without it loaded, its import cannot be bound.
    EmulatedProcess process;
    try {
        process.load(ProbeDir + "/LoaderProbe.dll");
        ADD_FAILURE() << "loaded without its helper";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("LoaderProbeHelper.dll by ordinal 7"),
                  std::string::npos)
            << error.what();
    }
}

TEST(EmulatedPlugin, RefusesARecordThatIsNoPluginRecord) {
    EmulatedPlugin plugin(ProbeDir + "/LoaderProbeHelper.dll");
    // The helper's main answers these in turn.
    const char* const expected[] = {"has no plug-in tag",
                                    "entry point at 0x00000000 lies outside the DLL"};
    for (const char* item : expected) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(plugin.createInstance(nullptr), nullptr);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find(item), std::string::npos) << errors;
    }
}

} // namespace
