// The shipped 32-bit DLL served to a 64-bit Windows host under Wine by the x86 bridge DLL, its
// code running on the emulator in the Linux server: zubhost, whose Wine helper is such a host,
// gets the same samples and answers as from the native library, and clear errors when the
// server cannot serve.

#include "HostTestSupport.h"
#include "MidiFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {
std::string builtFile(const char* path) {
    if (!std::filesystem::exists(path))
        ADD_FAILURE() << path << " is missing: build the win64 and win32 presets first";
    return path;
}

// zubhost with the x86 bridge serving `dll` through `server`.
CommandRun runBridged(const std::string& command, const std::string& dll = TESSALY_DLL32,
                      const std::string& server = X86_SERVER) {
    return runShell("TESSALY_EMULATED_DLL='" + dll + "' TESSALY_X86_SERVER='" + server + "' " +
                    ZUBHOST_PROGRAM + " " + command);
}
} // namespace

TEST(X86Bridge, RendersThe32BitDllAsTheNativeLibraryDoes) {
    const std::string bridge = builtFile(X86_BRIDGE);
    builtFile(TESSALY_DLL32);
    auto directory = scratchDirectory();
    MidiFileWriter writer;
    writer.setTempo(0.0, 120.0);
    for (int n = 0; n < 6; ++n)
        writer.addNote(n * 0.75, 0.5, 48 + n * 5, 40 + n * 15);
    const std::string notes = (directory / "notes.mid").string();
    writer.save(notes);
    for (const char* options : {"--block 512", "--block 333 --accumulate --program 2 --set 6=1"}) {
        SCOPED_TRACE(options);
        const std::string native = (directory / "native.wav").string();
        const std::string bridged = (directory / "bridged.wav").string();
        const std::string common = " --midi " + notes + " " + options + " --out ";
        CommandRun nativeRun =
            runZubhost("render " + std::string(TESSALY_PLUGIN) + common + native);
        CommandRun bridgedRun = runBridged("render " + bridge + common + bridged);
        ASSERT_EQ(nativeRun.status, 0) << nativeRun.output;
        ASSERT_EQ(bridgedRun.status, 0) << bridgedRun.output;
        expectSameSamples(bridged, native);
    }
}

TEST(X86Bridge, InfoAnswersAsTheNativeLibrary) {
    CommandRun native = runZubhost("info " + std::string(TESSALY_PLUGIN));
    CommandRun bridged = runBridged("info " + builtFile(X86_BRIDGE));
    ASSERT_EQ(native.status, 0) << native.output;
    ASSERT_EQ(bridged.status, 0) << bridged.output;
    EXPECT_EQ(bridgeComparable(bridged.output), bridgeComparable(native.output));
}

// What the bridge cannot serve is said, with the reason, and the command fails.
TEST(X86Bridge, SaysWhyItCannotServe) {
    auto directory = scratchDirectory();
    const std::string text = (directory / "notes.dll").string();
    std::ofstream(text) << "not a DLL\n";
    struct Case {
        std::string dll;
        std::string server;
        const char* said;
    };
    const Case cases[] = {
        {text, X86_SERVER, "the helper cannot serve"},
        {TESSALY_DLL32, (directory / "no-server").string(), "server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dll + " " + c.server);
        CommandRun run = runBridged("info " + builtFile(X86_BRIDGE), c.dll, c.server);
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("x86 bridge: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    }
}

// A fault of the DLL's own code on the emulator while its editor shows (a write to unmapped
// memory in its window procedure, a loop that never ends while its window opens) is a clear
// error, and the editor closes: zubhost neither crashes nor waits out its time limit, which is
// set far beyond the two billion instructions a runaway loop may take on a busy machine.
TEST(X86Bridge, AFaultInTheEmulatedEditorClosesItWithTheReason) {
    struct Case {
        const char* fault;
        const char* said;
    };
    const Case cases[] = {
        {"PAINT_FAULT", "faulted and was stopped"},
        {"RUNAWAY_OPEN", "faulted and was stopped"},
    };
    auto directory = scratchDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string png = (directory / (std::string(c.fault) + ".png")).string();
        CommandRun run =
            runShell(std::string("DISPLAY= ") + ZUBHOST_PROGRAM + " editor " + EDITOR_FAULT_DIR +
                     "/EditorFault-" + c.fault + ".dll --time-limit 600 --screenshot " + png);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("did not"), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(png));
    }
}

// Wine's GDI handles count their reuses in their upper half: after enough editors opened and
// closed in one process, a handle has bit 31 set without being sign-extended. The editor
// benchmark's dozens of cycles reach there; every handle must still cross.
TEST(X86Bridge, HandlesCrossAfterManyEditorsOpenedAndClosed) {
    CommandRun run =
        runShell("TESSALY_EMULATED_DLL='" + std::string(TESSALY_DLL32) + "' TESSALY_X86_SERVER='" +
                 X86_SERVER + "' " + WINE_RUN + " " + builtFile(EDITOR_BENCHMARK) + " " +
                 TESSALY_DLL64 + " " + builtFile(X86_BRIDGE));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("32-bit DLL through the x86 bridge"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("does not fit"), std::string::npos) << run.output;
}
