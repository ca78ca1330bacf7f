// The shipped 32-bit TESSALY.dll, executed on the emulator through zubhost: its imports are all
// accounted for, and it shows and renders exactly what TESSALY.so does.

#include "AudioFile.h"
#include "HostTestSupport.h"
#include "MidiFileWriter.h"
#include "PeImage.h"
#include "SystemImports.h"
#include "WindowCalls.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

class EmulatedDll : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(TESSALY_DLL32))
            << TESSALY_DLL32 << " is missing: build the win32 preset first (scripts/build win32)";
    }
};

// Notes of every kind the gate tells apart: soft and loud, low and high, overlapping (legato),
// one during another's release, and note-offs for the hold mode.
std::string writeNotes(const std::filesystem::path& directory) {
    MidiFileWriter writer;
    writer.setTempo(0.0, 120.0);
    writer.addNote(0.0, 0.5, 36, 127);
    writer.addNote(0.75, 1.0, 60, 40);
    writer.addNote(1.5, 0.25, 96, 90);
    writer.addNote(1.6, 0.1, 72, 1);
    writer.setTempo(2.0, 190.0);
    writer.addNote(2.0, 2.0, 48, 100);
    writer.addNote(2.01, 0.3, 120, 64);
    const std::string path = (directory / "notes.mid").string();
    writer.save(path);
    return path;
}

// Input whose samples, and the gated samples made from them, are subnormal floats.
std::string writeSubnormalInput(const std::filesystem::path& directory) {
    StereoAudio tiny;
    for (int frame = 0; frame < 44100 * 3; ++frame) {
        tiny.left.push_back(float(frame % 97) * 1.0e-40f);
        tiny.right.push_back(-float(frame % 89) * 3.0e-41f);
    }
    const std::string path = (directory / "subnormal.wav").string();
    AudioFile::write(path, tiny, 44100, 0);
    return path;
}

std::vector<float> render(const std::string& plugin, const std::string& midi,
                          const std::string& out, const std::string& options) {
    CommandRun run = runZubhost("render " + plugin + " --midi " + midi + " --out " + out +
                                " --tail 1 " + options);
    EXPECT_EQ(run.status, 0) << run.output;
    return readOutput(out).samples;
}

} // namespace

TEST_F(EmulatedDll, EveryImportIsImplementedOrDeliberatelyStubbed) {
    std::vector<std::string> missing;
    for (const PeImport& import : PeImage::fromFile(TESSALY_DLL32).imports())
        if (SystemImports::coverage(import.library, import.name) == ImportCoverage::Missing)
            missing.push_back(import.library + "!" + import.name);
    EXPECT_TRUE(missing.empty()) << "imports with neither an implementation nor a stub: "
                                 << ::testing::PrintToString(missing);
    // The check tells a new import from a known one.
    EXPECT_EQ(SystemImports::coverage("KERNEL32.dll", "Beep"), ImportCoverage::Missing);
    EXPECT_EQ(SystemImports::coverage("kernel32.dll", "TlsAlloc"), ImportCoverage::Implemented);
    EXPECT_EQ(SystemImports::coverage("USER32.dll", "CreateWindowExA"),
              ImportCoverage::Unavailable);
}

// Through the x86 bridge, each window-system import of the DLL crosses to Wine by the table of
// window calls, or is refused there with its reason: a new import fails here until its crossing
// is written down, and no entry of the table outlives its import.
TEST_F(EmulatedDll, EveryWindowImportCrossesByTheTable) {
    std::set<std::string> imported;
    std::vector<std::string> uncrossed;
    for (const PeImport& import : PeImage::fromFile(TESSALY_DLL32).imports()) {
        std::string library = import.library;
        for (char& c : library)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        imported.insert(library + "!" + import.name);
        if (library == "KERNEL32.DLL" || library == "MSVCRT.DLL") continue;
        if (windowCallIndex(import.library, import.name) < 0)
            uncrossed.push_back(library + "!" + import.name);
    }
    EXPECT_TRUE(uncrossed.empty())
        << "window imports the table does not cross: " << ::testing::PrintToString(uncrossed);
    std::vector<std::string> stale;
    for (const WindowCall& call : windowCalls())
        if (!isMethod(call) && imported.count(std::string(call.library) + "!" + call.name) == 0)
            stale.push_back(std::string(call.library) + "!" + call.name);
    EXPECT_TRUE(stale.empty()) << "table entries the DLL does not import: "
                               << ::testing::PrintToString(stale);
    EXPECT_GE(imported.size(), 50u);
}

TEST_F(EmulatedDll, InfoShowsWhatTheLinuxLibraryShows) {
    CommandRun emulated = runZubhost(std::string("info ") + TESSALY_DLL32);
    CommandRun native = runZubhost(std::string("info ") + TESSALY_PLUGIN);
    ASSERT_EQ(emulated.status, 0) << emulated.output;
    ASSERT_EQ(native.status, 0) << native.output;
    EXPECT_NE(emulated.output.find("loaded through x86-32 emulator bridge"), std::string::npos)
        << emulated.output;
    EXPECT_EQ(bridgeComparable(emulated.output), bridgeComparable(native.output));
}

TEST_F(EmulatedDll, RendersTheSamplesOfTheLinuxLibraryBitForBit) {
    const auto directory = scratchDirectory();
    const std::string midi = writeNotes(directory);
    const std::string subnormal = writeSubnormalInput(directory);
    const std::string optionSets[] = {
        "",
        "--block 1",
        "--block 37 --accumulate",
        "--block 4096",
        "--block 100 --accumulate --program 5 --set 3=1 --set 6=1 --set 4=0.7 --set 5=0.3",
        "--block 512 --sample-rate 96000 --set Releas=0.05 --set 0=0.02",
        // Flushing to zero, or reading subnormals as zero, would change these samples.
        "--block 64 --accumulate --set 6=1 --in " + subnormal,
    };
    int run = 0;
    for (const std::string& options : optionSets) {
        const std::string tag = std::to_string(run++);
        std::vector<float> native =
            render(TESSALY_PLUGIN, midi, (directory / ("so" + tag + ".wav")).string(), options);
        std::vector<float> emulated =
            render(TESSALY_DLL32, midi, (directory / ("dll" + tag + ".wav")).string(), options);
        ASSERT_FALSE(native.empty()) << options;
        EXPECT_NE(std::count(native.begin(), native.end(), 0.0f), std::ptrdiff_t(native.size()))
            << options << ": silent";
        EXPECT_TRUE(emulated == native) << "options '" << options << "' give other samples";
    }
}

TEST_F(EmulatedDll, PassesTheValidator) {
    CommandRun run = runZubhost(std::string("validate ") + TESSALY_DLL32);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("checks: 22 passed, 0 failed"), std::string::npos) << run.output;
}

// The emulator's own heap calls on every entry into emulated code are its transport's; the
// calls the DLL makes through its imports are its own, and fail the check.
TEST(EmulatedPlugin, TheDllsOwnCallsOnItsAudioPathFailTheRealTimeCheck) {
    CommandRun run = runZubhost("validate " + std::string(LOADER_PROBE_DIR) +
                                "/RealTimeFaults.dll --only real-time");
    EXPECT_EQ(run.status, 1) << run.output;
    for (const char* call : {"malloc", "free", "EnterCriticalSection"})
        EXPECT_NE(run.output.find(std::string("the DLL called ") + call + " "), std::string::npos)
            << call << "\n"
            << run.output;
    // Taking the lock is a call of its own; releasing it never waits.
    EXPECT_EQ(run.output.find("the DLL called LeaveCriticalSection"), std::string::npos)
        << run.output;
}

std::string faultyPlugin(const std::string& fault) {
    return std::string(LOADER_PROBE_DIR) + "/ProcessingFaults-" + fault + ".dll";
}

// A fault in the DLL's code mid-render leaves the emulated process in whatever state the fault
// left it: the DLL is stopped, told once, and the render fails as it does when the Wine bridge's
// helper dies, keeping the previous output.
TEST(EmulatedPlugin, AFaultInTheDllFailsTheRenderAndKeepsThePreviousOutput) {
    const struct {
        const char* fault;
        const char* says;
    } cases[] = {
        {"WRITE_UNMAPPED", "emulated write to unmapped memory at 0x00000100"},
        {"MISSING_IMPORT", "KERNEL32!Beep is not implemented by the emulator"},
    };
    const auto directory = scratchDirectory();
    const std::string midi = writeOneNote(directory);
    const std::filesystem::path out = directory / "out.wav";
    for (const auto& item : cases) {
        SCOPED_TRACE(item.fault);
        std::ofstream(out) << "the previous output";
        CommandRun run = runZubhost("render " + faultyPlugin(item.fault) + " --midi " + midi +
                                    " --out " + out.string() + " --block 64");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(fileBytes(out) == "the previous output") << "the output was replaced";
        EXPECT_NE(run.output.find("stopped serving the plug-in during the render"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("from now on every call answers 0 and processing plays silence"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(item.says), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(item.says), run.output.rfind(item.says)) << run.output;
    }
}

// Every buffer the emulated DLL gets has guard zones in emulated memory, and the validator hears
// of a write into them as it does from the Wine bridge's helper.
TEST(EmulatedPlugin, WritesPastTheEndOfABufferFailTheValidator) {
    CommandRun run = runZubhost("validate " + faultyPlugin("PAST_BUFFER_ENDS") +
                                " --only block-sizes --only texts --only opcodes");
    EXPECT_EQ(run.status, 1) << run.output;
    for (const char* fault :
         {"FAIL block-sizes", "FAIL texts", "found that the plug-in wrote outside the ",
          "frames of output 1 in a processing call",
          "found that the plug-in wrote past the end of the 64-byte buffer of opcode 45",
          "FAIL opcodes",
          "found that the plug-in wrote past the end of the 1024-byte buffer of opcode 51"})
        EXPECT_NE(run.output.find(fault), std::string::npos) << fault << "\n" << run.output;
    EXPECT_EQ(run.output.find("of input "), std::string::npos) << run.output;
}

TEST_F(EmulatedDll, ADamagedDllIsAnErrorThatSaysWhy) {
    const std::filesystem::path cut = scratchDirectory() / "cut.dll";
    std::filesystem::copy_file(TESSALY_DLL32, cut);
    std::filesystem::resize_file(cut, 0x600); // the headers, and the start of the first section
    const std::string midi = writeNotes(cut.parent_path());
    const std::string out = (cut.parent_path() / "out.wav").string();
    for (const std::string& command :
         {"info " + cut.string(), "render " + cut.string() + " --midi " + midi + " --out " + out}) {
        CommandRun run = runZubhost(command);
        EXPECT_EQ(run.status, 1) << command << run.output;
        EXPECT_NE(run.output.find("not a usable 32-bit PE file: a section lies past the end"),
                  std::string::npos)
            << command << run.output;
    }
}
