// zubhost run as a user runs it, on small files made here.

#include "AudioFile.h"
#include "HostTestSupport.h"
#include "MidiFileWriter.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace {
constexpr int Rate = 48000;

std::string writeMonoInput(const std::filesystem::path& directory, int frames, float value) {
    std::string path = (directory / "in.wav").string();
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> samples(std::size_t(frames), value);
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}
} // namespace

TEST(ZubhostRender, GatesFromTheNotesFrameAndWritesTheInputsFormat) {
    auto directory = scratchDirectory();
    std::string input = writeMonoInput(directory, 20000, 0.5f);
    std::string out = (directory / "out.wav").string();
    CommandRun run = runZubhost("render " + toyPlugin() + " --midi " + writeOneNote(directory) +
                                " --in " + input + " --out " + out + " --block 333 --tail 0");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("rendered 20000 frames"), std::string::npos) << run.output;
    SoundFileContents output = readOutput(out);
    EXPECT_EQ(output.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(output.info.samplerate, Rate);
    ASSERT_EQ(output.info.channels, 2); // the mono input fed both channels
    ASSERT_EQ(output.info.frames, 20000);
    for (std::size_t i = 0; i < 2 * 6000; ++i)
        ASSERT_EQ(output.samples[i], 0.0f) << i / 2;
    // The toy glides up from its note's frame; 16-bit output shows it a few frames later.
    EXPECT_GT(output.samples[2 * 6020], 0.0f);
    EXPECT_GT(output.samples[2 * 6020 + 1], 0.0f);
}

TEST(ZubhostRender, DrawsThePlotAsAPng) {
    auto directory = scratchDirectory();
    std::string plot = (directory / "plot.png").string();
    CommandRun run = runZubhost("render " + toyPlugin() + " --midi " + writeOneNote(directory) +
                                " --out " + (directory / "out.wav").string() + " --plot " + plot +
                                " --sample-rate 48000 --set Level=0.8 --program 1");
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream file(plot, std::ios::binary);
    std::vector<unsigned char> head(24);
    file.read(reinterpret_cast<char*>(head.data()), 24);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(head.begin() + 1, head.begin() + 4), "PNG");
    auto bigEndian = [&](int at) {
        return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    EXPECT_EQ(bigEndian(16), 1200); // width and height from the header chunk
    EXPECT_EQ(bigEndian(20), 640);
}

// 300 note-ons on one frame are more than a block may carry: the render goes on and says so.
TEST(ZubhostRender, WarnsOfMoreMessagesOnOneFrameThanABlockCarries) {
    auto directory = scratchDirectory();
    MidiFileWriter writer;
    for (int i = 0; i < 300; ++i)
        writer.addMessage(0.25, 0x90, 60, 100);
    std::string midi = (directory / "crowd.mid").string();
    writer.save(midi);
    CommandRun run = runZubhost("render " + toyPlugin() + " --midi " + midi + " --out " +
                                (directory / "out.wav").string() + " --sample-rate 48000");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("warning: 300 MIDI messages on frame 6000"), std::string::npos)
        << run.output;
}

TEST(Zubhost, RefusesWhatItCannotDo) {
    auto directory = scratchDirectory();
    std::string midi = writeOneNote(directory);
    std::string out = " --out " + (directory / "out.wav").string();
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"render " + toyPlugin() + " --midi " + midi, 2, "--out"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --set Volume=1", 2,
         "no parameter 'Volume'"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --program 2", 2, "no program 2"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --block 0", 2, "--block"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --block 8193", 2,
         "--block wants a frame count from 1 to 8192"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --block 2147483647", 2, "--block"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --set Level=nan", 2, "finite"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --set Level=-inf", 2, "finite"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --set 0=1e39", 2, "finite"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --set Level=-1e30", 2,
         "--set Level wants a value from 0 to 1, not '-1e30'"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --set 0=1.001", 2, "from 0 to 1"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --sample-rate 44100.5", 2,
         "whole number of hertz"},
        {"render " + toyPlugin() + " --midi " + midi + " --out " + (directory / "out.mp9").string(),
         1, "from its extension"},
        {"render " + (directory / "none.so").string() + " --midi " + midi + out, 1, "cannot load"},
        {"render " + toyPlugin("WritePastBlock") + " --midi " + midi + out, 1,
         "wrote past the end of an audio buffer"},
        {"render " + toyPlugin() + " --midi " + (directory / "none.mid").string() + out, 1,
         "MIDI file"},
        {"validate " + toyPlugin() + " --skip treads", 2, "no check named 'treads'"},
        {"validate " + toyPlugin() + " --only events --skip events", 2, "leave no check"},
        {"validate " + toyPlugin() + " --time-limit 0", 2, "--time-limit"},
        {"validate " + toyPlugin() + " --seed -1", 2, "--seed wants a whole number of 0 or more"},
        {"frobnicate", 2, "unknown command"},
        {"--version extra", 2, "--version takes no other words"},
        {"render " + toyPlugin() + " --midi " + midi + out + " --program 0 --program 1", 2,
         "--program may be given once"},
        {"render " + toyPlugin() + " --midi " + midi + out + out, 2, "--out may be given once"},
        {"editor " + toyPlugin() + " --screenshot a.png --screenshot b.png", 2,
         "--screenshot may be given once"},
        {"editor " + toyPlugin() + " --modifiers shift,shift --screenshot a.png", 2,
         "--modifiers names shift twice"},
        // Too small for a double is 0, as too small for a float is.
        {"render " + toyPlugin() + " --midi " + midi + out + " --set 0=1e-400", 0, "rendered "},
    };
    for (const Case& c : cases) {
        CommandRun run = runZubhost(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

// Help comes from one text: each command's help is part of the full help, which the manual
// page is made from. It is answered before the command reads its words, so a missing plug-in
// or a wrong option beside --help does not matter.
TEST(Zubhost, EachCommandsHelpIsPartOfTheFullHelp) {
    CommandRun full = runZubhost("--help");
    ASSERT_EQ(full.status, 0) << full.output;
    for (const char* command : {"info", "render", "demo", "validate", "editor"}) {
        CommandRun help = runZubhost(std::string(command) + " /no/such/plugin --frob --help");
        EXPECT_EQ(help.status, 0) << command << "\n" << help.output;
        EXPECT_EQ(help.output.rfind(std::string("Usage: zubhost ") + command, 0), 0u)
            << help.output;
        // The full help shows the same lines, the synopsis under the command's heading.
        std::istringstream lines(help.output.substr(std::string("Usage: ").size()));
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(full.output.find(line + "\n"), std::string::npos) << command << ": " << line;
    }
    // The editor command shows a native library's editor and either DLL's, not only a 64-bit one.
    EXPECT_NE(full.output.find("  editor          show a plug-in's editor (a DLL's under Wine)"),
              std::string::npos)
        << full.output;
    CommandRun version = runZubhost("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(
        std::regex_match(version.output, std::regex("zubhost [0-9]+\\.[0-9]+(\\.[0-9]+)?\n")))
        << version.output;
}

// A mistyped command line is shown the short usage of what was typed, on status 2.
TEST(Zubhost, AMistypedCommandLineShowsTheShortUsage) {
    struct Case {
        std::string arguments;
        std::vector<std::string> says;
        std::string saysNot;
    };
    const Case cases[] = {
        {"", {"usage:\n  zubhost info PLUGIN", "  zubhost editor PLUGIN"}, "Usage:"},
        {"frobnicate", {"unknown command 'frobnicate'", "  zubhost render PLUGIN"}, "Usage:"},
        {"info " + toyPlugin() + " --frob",
         {"unknown option --frob", "usage: zubhost info PLUGIN [--json]\n",
          "'zubhost info --help'"},
         "zubhost render"},
        {"demo a b", {"demo takes at most a plug-in path", "usage: zubhost demo"}, "zubhost info"},
    };
    for (const Case& c : cases) {
        CommandRun run = runZubhost(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.output;
        for (const std::string& text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << c.arguments << "\n"
                                                                << run.output;
        EXPECT_EQ(run.output.find(c.saysNot), std::string::npos) << c.arguments << "\n"
                                                                 << run.output;
    }
}

// A library whose main is an ordinary program's, or returns what is not a record of this
// interface, is refused by every command with a clear error, before anything is written. What an
// ordinary program's main does depends on the registers; it must not take zubhost down.
TEST(Zubhost, RefusesALibraryWhoseMainIsNoPluginEntry) {
    auto directory = scratchDirectory();
    std::string render =
        " --midi " + writeOneNote(directory) + " --out " + (directory / "out.wav").string();
    std::string demo = " --out-dir " + (directory / "demo").string();
    const std::pair<const char*, const char*> LibrariesAndErrors[] = {
        {"Program", "zubhost: "},
        {"Crash", "before it made an instance; is it a plug-in of this interface?"},
        {"Tag", "tagged 0x5a756251, not ZubP"},
        {"Counts", "1073741824 parameters, beyond what any host takes"},
    };
    for (const auto& [kind, error] : LibrariesAndErrors) {
        std::string library = std::string(TOY_PLUGIN_DIR) + "/Foreign" + kind + ".so";
        for (const std::string& command :
             {"info " + library, "validate " + library, "render " + library + render,
              "demo " + library + demo}) {
            CommandRun run = runZubhost(command);
            EXPECT_EQ(run.status, 1) << command << "\n" << run.output;
            EXPECT_NE(run.output.find(error), std::string::npos) << command << "\n" << run.output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(directory / "out.wav"));
    EXPECT_FALSE(std::filesystem::exists(directory / "demo" / "pad.wav"));
}

TEST(ZubhostInfo, ShowsATableAndJson) {
    CommandRun table = runZubhost("info " + toyPlugin());
    ASSERT_EQ(table.status, 0) << table.output;
    EXPECT_NE(table.output.find("Level"), std::string::npos);
    EXPECT_NE(table.output.find("Toyg"), std::string::npos);
    CommandRun json = runZubhost("info " + toyPlugin() + " --json");
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_NE(json.output.find("\"programs\": [\"Open\", \"Half\"]"), std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find("\"receiveZubEvents\": 1"), std::string::npos);
}

TEST(ZubhostDemo, WritesTheAudioAndThePlotAndSaysWhere) {
    auto directory = scratchDirectory();
    CommandRun run = runZubhost("demo " + toyPlugin() + " --out-dir " + directory.string());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* name : {"pattern.mid", "pad.wav", "gated.wav", "gated.png"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(directory / name)) << name;
        EXPECT_NE(run.output.find((directory / name).string()), std::string::npos) << name;
    }
}

// A folder the demo cannot make is named whole, with the cause, in zubhost's own words. Root
// writes anywhere, so as root zubhost runs as a user without rights.
TEST(ZubhostDemo, SaysWhichFolderItCannotMakeAndWhy) {
    auto directory = scratchDirectory();
    const auto locked = directory / "locked";
    std::filesystem::create_directory(locked);
    using std::filesystem::perms;
    std::filesystem::permissions(locked, perms::owner_read | perms::owner_exec | perms::group_read |
                                             perms::group_exec | perms::others_read |
                                             perms::others_exec);
    for (const auto& folder : {directory.parent_path(), directory})
        std::filesystem::permissions(folder, perms::others_exec,
                                     std::filesystem::perm_options::add);
    const std::string user =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    CommandRun run = runShell("cd " + locked.string() + " && " + user + ZUBHOST_PROGRAM + " demo " +
                              toyPlugin());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("zubhost: cannot make the folder " +
                              (locked / "zubhost-demo").string() +
                              " for the demo's files: Permission denied"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("filesystem error"), std::string::npos) << run.output;
}

// Fontconfig without a writable cache folder (a read-only home) complains on standard error of
// what concerns no one looking at the plot: the demo succeeds without a word of it.
TEST(ZubhostDemo, KeepsFontconfigsCacheTroubleOffTheTerminal) {
    auto directory = scratchDirectory();
    const auto fonts = directory / "fonts.conf";
    std::ofstream(fonts) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts</dir>"
                            "<cachedir>/proc/no-cache</cachedir></fontconfig>\n";
    const auto out = directory / "out";
    CommandRun run = runShell("FONTCONFIG_FILE=" + fonts.string() + " " + ZUBHOST_PROGRAM +
                              " demo " + toyPlugin() + " --out-dir " + out.string());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Fontconfig error"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "gated.png"));
}

// The demo writes its pad and pattern as render writes its outputs: a link in the folder is
// replaced, not followed, and the plug-in is never written over.
TEST(ZubhostDemo, WritesItsFilesSafely) {
    auto directory = scratchDirectory();
    std::filesystem::path linked = directory / "linked";
    std::filesystem::create_directory(linked);
    for (const char* name : {"pad.wav", "pattern.mid"}) {
        std::ofstream(directory / name) << "keep";
        std::filesystem::create_symlink(directory / name, linked / name);
    }
    CommandRun run = runZubhost("demo " + toyPlugin() + " --out-dir " + linked.string());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* name : {"pad.wav", "pattern.mid"}) {
        EXPECT_EQ(fileBytes(directory / name), "keep") << name;
        EXPECT_TRUE(
            std::filesystem::is_regular_file(std::filesystem::symlink_status(linked / name)))
            << name;
    }
    for (const char* name : {"pad.wav", "pattern.mid", "gated.wav", "gated.png"}) {
        std::filesystem::path folder = directory / (std::string("clash-") + name);
        std::filesystem::create_directory(folder);
        std::filesystem::copy_file(toyPlugin(), folder / name);
        std::string before = fileBytes(folder / name);
        CommandRun clash =
            runZubhost("demo " + (folder / name).string() + " --out-dir " + folder.string());
        EXPECT_EQ(clash.status, 2) << name << "\n" << clash.output;
        EXPECT_NE(clash.output.find("is the same file as the plug-in"), std::string::npos)
            << clash.output;
        EXPECT_TRUE(fileBytes(folder / name) == before) << name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                                std::filesystem::directory_iterator()),
                  1)
            << name;
    }
}

// A library whose constructor ends the process, crashes or never returns while it loads fails
// every command with an error, within the time limit: it is opened in a child process first.
TEST(Zubhost, ALibraryThatFailsWhileLoadingIsRefused) {
    auto directory = scratchDirectory();
    std::string render =
        " --midi " + writeOneNote(directory) + " --out " + (directory / "out.wav").string();
    struct Case {
        const char* trap;
        std::string command;
        const char* says;
    };
    const Case cases[] = {
        {"Exit", "validate", "exited with status 0"},
        {"Exit", "render", "exited with status 0"},
        // A sanitizer's build ends the crash with a status of its own, not by the signal.
        {"Crash", "info", ", in code the library runs as it loads"},
        {"Crash", "validate", ", in code the library runs as it loads"},
        {"Hang", "validate --time-limit 1", "did not finish within 1 s and was killed"},
    };
    for (const Case& c : cases) {
        std::string library = std::string(TOY_PLUGIN_DIR) + "/LoadTrap" + c.trap + ".so";
        std::string words = c.command;
        words.insert(words.find(' ') == std::string::npos ? words.size() : words.find(' '),
                     " " + library + (c.command == "render" ? render : ""));
        CommandRun run = runZubhost(words);
        EXPECT_EQ(run.status, 1) << words << "\n" << run.output;
        EXPECT_NE(run.output.find("loading " + library), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << words << "\n" << run.output;
        EXPECT_FALSE(std::filesystem::exists(directory / "out.wav"));
    }
}

// An output named as long as a file name may be is written (its temporary name is shortened),
// and a parameter index may carry leading zeros.
TEST(ZubhostRender, TakesTheLongestNameAndAPaddedIndex) {
    auto directory = scratchDirectory();
    std::string midi = writeOneNote(directory);
    std::string padded = (directory / (std::string(251, 'o') + ".wav")).string();
    std::string plain = (directory / "plain.wav").string();
    for (const auto& [out, index] : {std::pair{padded, "000000000000"}, std::pair{plain, "0"}}) {
        CommandRun run = runZubhost("render " + toyPlugin() + " --midi " + midi + " --out " + out +
                                    " --tail 0 --set " + index + "=0.25");
        ASSERT_EQ(run.status, 0) << run.output;
    }
    // The samples, not the bytes: a WAV's peak chunk holds the time it was written.
    EXPECT_EQ(readOutput(padded).samples, readOutput(plain).samples);
}

// Errors in writing the output name the output and the cause, not the temporary file or a
// decoder: here a file-size limit (as a full disk shows) and a rate Ogg cannot hold.
TEST(ZubhostRender, WriteErrorsNameTheOutputAndTheCause) {
    auto directory = scratchDirectory();
    std::string midi = writeOneNote(directory);
    std::string flac = (directory / "out.flac").string(), ogg = (directory / "out.ogg").string();
    CommandRun full =
        runShell("ulimit -f 8; trap '' XFSZ; " + std::string(ZUBHOST_PROGRAM) + " render " +
                 toyPlugin() + " --midi " + midi + " --out " + flac + " --tail 10");
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("cannot write " + flac + ": File too large"), std::string::npos)
        << full.output;
    CommandRun rate = runZubhost("render " + toyPlugin() + " --midi " + midi + " --out " + ogg +
                                 " --sample-rate 1000000");
    EXPECT_EQ(rate.status, 1) << rate.output;
    EXPECT_NE(rate.output.find("cannot write " + ogg + ": its format does not take 1000000 Hz"),
              std::string::npos)
        << rate.output;
    for (const CommandRun& run : {full, rate})
        EXPECT_EQ(run.output.find(".partial-"), std::string::npos) << run.output;
}

namespace {
// The gate at 44.1 kHz with its first program: an attack of 220 frames (5 ms, the shortest),
// a fixed hold of 66150 and a release of 66150. A note at beat 0.5 of 120 beats per minute
// lies at frame 11025.
constexpr std::size_t NoteFrame = 11025;
constexpr std::size_t Attack = 220, Hold = 66150, Release = 66150;
constexpr std::size_t GateFrames = NoteFrame + Attack + Hold + Release + 2000;

struct GateRender {
    std::string midi;
    std::string input;
};

GateRender gateFiles(const std::filesystem::path& directory) {
    MidiFileWriter writer;
    writer.setTempo(0.0, 120.0);
    writer.addNote(0.5, 0.25, 60, 100); // fixed hold: the note-off changes nothing
    GateRender files{(directory / "note.mid").string(), (directory / "dc.wav").string()};
    writer.save(files.midi);
    StereoAudio dc;
    dc.left.assign(GateFrames, 0.5f);
    dc.right.assign(GateFrames, -0.5f);
    AudioFile::write(files.input, dc, 44100, 0);
    return files;
}

std::vector<float> renderGate(const GateRender& files, const std::string& out,
                              const std::string& options) {
    CommandRun run = runZubhost(std::string("render ") + TESSALY_PLUGIN + " --midi " + files.midi +
                                " --in " + files.input + " --out " + out + " --tail 0 " + options);
    EXPECT_EQ(run.status, 0) << run.output;
    return readOutput(out).samples;
}
} // namespace

TEST(ZubhostRenderGate, OpensAtTheNotesExactFrameWithTheGatesEnvelope) {
    auto directory = scratchDirectory();
    GateRender files = gateFiles(directory);
    std::vector<float> out = renderGate(files, (directory / "out.wav").string(), "");
    ASSERT_EQ(out.size(), 2 * GateFrames);
    auto left = [&](std::size_t frame) { return double(out[2 * frame]); };
    for (std::size_t frame = 0; frame <= NoteFrame; ++frame)
        ASSERT_EQ(left(frame), 0.0) << frame;
    EXPECT_GT(left(NoteFrame + 1), 0.0);
    for (std::size_t k = 0; k < Attack; ++k)
        ASSERT_NEAR(left(NoteFrame + k), 0.5 * double(k) / Attack, 1e-6) << "attack frame " << k;
    EXPECT_EQ(left(NoteFrame + Attack), 0.5);
    EXPECT_EQ(left(NoteFrame + Attack + Hold - 1), 0.5);
    EXPECT_NEAR(left(NoteFrame + Attack + Hold + Release / 2), 0.25, 1e-5);
    EXPECT_EQ(left(NoteFrame + Attack + Hold + Release), 0.0);
    EXPECT_EQ(out[2 * (NoteFrame + Attack) + 1], -0.5f); // the right channel, same envelope
}

// However the host cuts the stream and whichever processing call it uses, the samples are the
// same; velocity reaches the level once Velocity To VCA is up.
TEST(ZubhostRenderGate, BlocksAndProcessingCallsDoNotChangeTheSamples) {
    auto directory = scratchDirectory();
    GateRender files = gateFiles(directory);
    std::vector<float> reference = renderGate(files, (directory / "a.wav").string(), "");
    EXPECT_EQ(renderGate(files, (directory / "b.wav").string(), "--block 37"), reference);
    EXPECT_EQ(renderGate(files, (directory / "c.wav").string(), "--block 4096 --accumulate"),
              reference);
    std::vector<float> soft = renderGate(files, (directory / "d.wav").string(), "--set 6=1");
    EXPECT_FLOAT_EQ(soft[2 * (NoteFrame + Attack)], float(0.5 * 100 / 127.0));
}
