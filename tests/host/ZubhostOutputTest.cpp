// zubhost's outputs never destroy data: not the files it reads, not each other, not the previous
// output when a run fails or is stopped, and each one in the format its name asks for.

#include "AudioFile.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// The input, the notes and a copy of the toy plug-in, each with bytes to compare afterwards.
struct RunFiles {
    fs::path directory;
    std::string plugin, midi, input;
};

RunFiles runFiles() {
    RunFiles files{scratchDirectory(), "", "", ""};
    files.plugin = (files.directory / "toy.so").string();
    fs::copy_file(toyPlugin(), files.plugin);
    files.midi = writeOneNote(files.directory);
    files.input = (files.directory / "in.wav").string();
    StereoAudio audio;
    audio.resize(4000);
    audio.left.assign(4000, 0.25f);
    AudioFile::write(files.input, audio, 48000, 0);
    return files;
}

std::vector<fs::path> leftovers(const fs::path& directory) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().find(".partial-") != std::string::npos)
            found.push_back(entry.path());
    return found;
}
} // namespace

// Each output is compared with the other files as files, so another spelling, a link or two
// outputs not yet written all count as the same file.
TEST(ZubhostOutputs, RefuseToLandOnAFileTheRunUses) {
    RunFiles files = runFiles();
    fs::path d = files.directory;
    fs::create_symlink(files.input, d / "link.wav");
    fs::create_hard_link(files.input, d / "hard.wav");
    fs::create_directory(d / "sub");
    std::string in = " --in " + files.input;
    struct Case {
        std::string outputs;
        std::string says;
    };
    const Case cases[] = {
        {in + " --out " + files.input, "--out " + files.input + " is the same file as --in"},
        {in + " --out " + (d / "sub" / ".." / "in.wav").string(), "is the same file as --in"},
        {in + " --out " + (d / "link.wav").string(), "is the same file as --in"},
        {in + " --out " + (d / "hard.wav").string(), "is the same file as --in"},
        {" --out " + files.plugin, "is the same file as the plug-in"},
        {" --out " + (d / "o.wav").string() + " --plot " + files.midi,
         "--plot " + files.midi + " is the same file as --midi"},
        {" --out " + (d / "o.wav").string() + " --plot " + (d / "sub" / ".." / "o.wav").string(),
         "is the same file as --out"},
    };
    const std::string before[] = {fileBytes(files.input), fileBytes(files.plugin),
                                  fileBytes(files.midi)};
    for (const Case& c : cases) {
        CommandRun run = runZubhost("render " + files.plugin + " --midi " + files.midi +
                                    " --tail 0" + c.outputs);
        EXPECT_EQ(run.status, 2) << c.outputs << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.outputs << "\n" << run.output;
        EXPECT_EQ(fileBytes(files.input), before[0]) << c.outputs;
        EXPECT_EQ(fileBytes(files.plugin), before[1]) << c.outputs;
        EXPECT_EQ(fileBytes(files.midi), before[2]) << c.outputs;
        EXPECT_FALSE(fs::exists(d / "o.wav")) << c.outputs;
        EXPECT_TRUE(leftovers(d).empty()) << c.outputs;
    }
}

TEST(ZubhostOutputs, AFailedRunLeavesThePreviousFilesAsTheyWere) {
    RunFiles files = runFiles();
    fs::path out = files.directory / "out.wav", plot = files.directory / "out.png";
    CommandRun first =
        runZubhost("render " + files.plugin + " --midi " + files.midi + " --in " + files.input +
                   " --out " + out.string() + " --plot " + plot.string() + " --tail 0");
    ASSERT_EQ(first.status, 0) << first.output;
    std::string audioBefore = fileBytes(out), plotBefore = fileBytes(plot);
    CommandRun failed =
        runZubhost("render " + toyPlugin("WritePastBlock") + " --midi " + files.midi + " --out " +
                   out.string() + " --plot " + plot.string());
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_EQ(fileBytes(out), audioBefore);
    EXPECT_EQ(fileBytes(plot), plotBefore);
    EXPECT_TRUE(leftovers(files.directory).empty());
}

TEST(ZubhostOutputs, AFolderThatCannotBeWrittenStopsTheRunBeforeRendering) {
    RunFiles files = runFiles();
    CommandRun run = runZubhost("render " + files.plugin + " --midi " + files.midi + " --out " +
                                (files.directory / "none" / "out.wav").string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot reach the folder"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("rendered"), std::string::npos) << run.output;
}

namespace {
// Starts a long render of `out` and answers its process once a temporary file of its own
// exists; -1 when it ended before.
pid_t startLongRender(const RunFiles& files, const fs::path& out) {
    std::vector<fs::path> before = leftovers(files.directory);
    auto started = [&] {
        for (const fs::path& found : leftovers(files.directory))
            if (std::find(before.begin(), before.end(), found) == before.end()) return true;
        return false;
    };
    pid_t child = fork();
    if (child == 0) {
        execl(ZUBHOST_PROGRAM, "zubhost", "render", files.plugin.c_str(), "--midi",
              files.midi.c_str(), "--out", out.c_str(), "--sample-rate", "96000", "--tail", "300",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    while (child > 0 && !started()) {
        if (waitpid(child, nullptr, WNOHANG) != 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return child;
}
} // namespace

// A long render stopped by a signal once its temporary file exists dies of that signal and
// leaves the previous output and no temporary file.
TEST(ZubhostOutputs, ASignalMidRunRemovesTheTemporaryFile) {
    RunFiles files = runFiles();
    fs::path out = files.directory / "out.wav";
    AudioFile::write(out.string(), StereoAudio{{0.5f}, {0.5f}}, 48000, 0);
    std::string before = fileBytes(out);
    for (int signal : {SIGTERM, SIGINT, SIGPIPE, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal));
        pid_t child = startLongRender(files, out);
        ASSERT_GT(child, 0);
        ASSERT_FALSE(leftovers(files.directory).empty());
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(fileBytes(out) == before);
        EXPECT_TRUE(leftovers(files.directory).empty());
    }
}

// SIGKILL leaves the temporary file behind; the next run of the same output removes it, while
// the temporary file of a run still going is left alone.
TEST(ZubhostOutputs, TheNextRunRemovesTemporaryFilesLeftByAKilledOne) {
    RunFiles files = runFiles();
    fs::path out = files.directory / "out.wav";
    pid_t killed = startLongRender(files, out);
    ASSERT_GT(killed, 0);
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    std::vector<fs::path> stale = leftovers(files.directory);
    ASSERT_EQ(stale.size(), 1u);
    pid_t running = startLongRender(files, out);
    ASSERT_GT(running, 0);
    std::vector<fs::path> now = leftovers(files.directory);
    EXPECT_EQ(now.size(), 1u);
    EXPECT_TRUE(std::find(now.begin(), now.end(), stale[0]) == now.end());
    CommandRun second = runZubhost("render " + files.plugin + " --midi " + files.midi + " --out " +
                                   out.string() + " --tail 0");
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(leftovers(files.directory), now); // the running one's file stays
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

// A plug-in that ends the process mid-render (here with exit(0) in its processing call) fails
// the run: a message, status 1, the previous output as it was and no temporary file.
TEST(ZubhostOutputs, APluginEndingTheProcessFailsTheRun) {
    RunFiles files = runFiles();
    fs::path out = files.directory / "out.wav";
    AudioFile::write(out.string(), StereoAudio{{0.5f}, {0.5f}}, 48000, 0);
    std::string before = fileBytes(out);
    CommandRun run = runZubhost("render " + toyPlugin("ExitInProcess") + " --midi " + files.midi +
                                " --out " + out.string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("the process ended before " + out.string() + " was complete"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fileBytes(out) == before);
    EXPECT_TRUE(leftovers(files.directory).empty());
}

// As the shell and sox do, a file its user may not write is not replaced, though the folder
// would let a rename through. Root may write any file, so root runs zubhost as nobody.
TEST(ZubhostOutputs, AWriteProtectedFileIsNotReplaced) {
    RunFiles files = runFiles();
    std::string asUser;
    if (geteuid() == 0) {
        if (runShell("setpriv --reuid=nobody --regid=nogroup --clear-groups true").status != 0)
            GTEST_SKIP() << "setpriv cannot run a program as nobody here";
        asUser = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
        fs::permissions(files.directory, fs::perms::all); // the folder lets anyone rename
    }
    fs::path out = files.directory / "out.wav";
    AudioFile::write(out.string(), StereoAudio{{0.5f}, {0.5f}}, 48000, 0);
    fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string before = fileBytes(out);
    CommandRun run = runShell(asUser + ZUBHOST_PROGRAM + " render " + files.plugin + " --midi " +
                              files.midi + " --out " + out.string() + " --tail 0");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot write " + out.string() + ": it is write-protected"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fileBytes(out) == before);
    EXPECT_TRUE(leftovers(files.directory).empty());
}

// The extension picks the container; the input's 32-bit float samples stay where the container
// holds them, and the nearest encoding it has is used where not.
TEST(ZubhostOutputs, TheExtensionChoosesTheFormat) {
    RunFiles files = runFiles();
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {{"o.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                          {"o.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                          {"o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                          {"o.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
                          {"o.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
                          {"o.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                          {"o.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
                          {"o.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT}};
    for (const Case& c : cases) {
        std::string out = (files.directory / c.name).string();
        CommandRun run = runZubhost("render " + files.plugin + " --midi " + files.midi + " --in " +
                                    files.input + " --out " + out + " --tail 0");
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        SoundFileContents output = readOutput(out);
        EXPECT_EQ(output.info.format, c.format) << c.name;
        EXPECT_EQ(output.info.frames, 18001) << c.name; // to the note-off's frame
        EXPECT_EQ(output.info.samplerate, 48000) << c.name;
    }
}

// A file that ends before its header says is an error that names the frame where reading
// stopped, never a shorter render.
TEST(ZubhostInputs, ACutShortFileIsAnError) {
    RunFiles files = runFiles();
    struct Case {
        const char* name;
        std::uintmax_t keptBytes;
        const char* says;
    };
    // A 16-bit stereo WAV has 44 header bytes and 4 bytes a frame: 4000 bytes hold 989 frames.
    const Case cases[] = {
        {"cut.wav", 4000, "stopped at frame 989,"}, {"cut.aiff", 4000, "stopped at frame"},
        {"cut.flac", 3000, "stopped at frame"},     {"cut.au", 4000, "stopped at frame 994,"},
        {"cut.w64", 4000, "stopped at frame"},      {"cut.rf64", 4000, "stopped at frame"}};
    for (const Case& c : cases) {
        fs::path whole = files.directory / (std::string("whole-") + c.name);
        StereoAudio noise;
        noise.resize(48000);
        for (std::size_t i = 0; i < noise.frames(); ++i)
            noise.left[i] = noise.right[i] = float((i * 7919) % 2000) / 2000.0f - 0.5f;
        AudioFile::write(whole.string(), noise, 48000,
                         AudioFile::formatFor(whole.string(), SF_FORMAT_PCM_16));
        fs::path cut = files.directory / c.name;
        fs::copy_file(whole, cut);
        fs::resize_file(cut, c.keptBytes);
        CommandRun run =
            runZubhost("render " + files.plugin + " --midi " + files.midi + " --in " +
                       cut.string() + " --out " + (files.directory / "out.wav").string());
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.name << "\n" << run.output;
    }
}

// A WAV written to a pipe leaves the largest size in its header, as it could not know the
// length; that is no file cut short, and it is read to its end.
TEST(ZubhostInputs, AWavOfUnknownLengthIsReadToItsEnd) {
    RunFiles files = runFiles();
    std::string bytes = fileBytes(files.input);
    std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    bytes.replace(data + 4, 4, "\xFF\xFF\xFF\xFF");
    std::string piped = (files.directory / "piped.wav").string();
    std::ofstream(piped, std::ios::binary) << bytes;
    AudioFile read = AudioFile::read(piped);
    ASSERT_EQ(read.audio.frames(), 4000u);
    EXPECT_EQ(read.audio.left[3999], 0.25f);
}

// A WAV streamed through a pipe carries no length; it is read until the stream ends.
TEST(ZubhostInputs, AWavFromAPipeIsReadUntilTheStreamEnds) {
    RunFiles files = runFiles();
    StereoAudio second;
    second.resize(48000);
    second.left.assign(48000, 0.25f);
    std::string bytes;
    {
        std::string whole = (files.directory / "second.wav").string();
        AudioFile::write(whole, second, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        bytes = fileBytes(whole);
    }
    for (const char* field : {"RIFF", "data"})
        bytes.replace(bytes.find(field) + 4, 4, "\xFF\xFF\xFF\xFF");
    std::string streamed = (files.directory / "streamed.wav").string();
    std::ofstream(streamed, std::ios::binary) << bytes;
    fs::path out = files.directory / "out.wav";
    CommandRun run =
        runShell("cat " + streamed + " | " + ZUBHOST_PROGRAM + " render " + files.plugin +
                 " --midi " + files.midi + " --in /dev/stdin --tail 0 --out " + out.string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("rendered 48000 frames"), std::string::npos) << run.output;
    EXPECT_EQ(readOutput(out.string()).info.frames, 48000);
}

// An Ogg file cut short has no last page to tell its length, which libsndfile then gives as the
// largest count: the file is read to where it ends, not taken at its word.
TEST(ZubhostInputs, AnOggOfUnknownLengthIsReadToItsEnd) {
    RunFiles files = runFiles();
    StereoAudio fourSeconds;
    fourSeconds.resize(4 * 48000);
    for (std::size_t i = 0; i < fourSeconds.frames(); ++i)
        fourSeconds.left[i] = fourSeconds.right[i] = 0.25f * float(i % 100) / 100.0f;
    fs::path whole = files.directory / "whole.ogg", cut = files.directory / "cut.ogg";
    AudioFile::write(whole.string(), fourSeconds, 48000, AudioFile::formatFor(whole.string(), 0));
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    fs::path out = files.directory / "out.wav";
    AudioFile::write(out.string(), StereoAudio{{0.5f}, {0.5f}}, 48000, 0);
    CommandRun run = runZubhost("render " + files.plugin + " --midi " + files.midi + " --in " +
                                cut.string() + " --tail 0 --out " + out.string());
    ASSERT_EQ(run.status, 0) << run.output;
    auto frames = readOutput(out.string()).info.frames;
    EXPECT_GT(frames, 18001); // longer than the notes: some of the input was read
    EXPECT_LT(frames, 4 * 48000);
    EXPECT_NE(run.output.find("rendered " + std::to_string(frames) + " frames"), std::string::npos)
        << run.output;
}

// Messages at the far end of the 64-bit frame range (here at 16.8 s a tick, 1 MHz, ticks up to
// 268435455 apart) would make the render's length wrap around: the file is refused and the
// previous output stays.
TEST(ZubhostRender, NotesBeyondAnyRenderAreRefused) {
    RunFiles files = runFiles();
    fs::path out = files.directory / "out.wav";
    AudioFile::write(out.string(), StereoAudio{{0.5f}, {0.5f}}, 48000, 0);
    std::string before = fileBytes(out);
    constexpr std::uint64_t MaxDelta = 0x0FFFFFFF, TickFrames = 0xFFFFFF;
    const std::uint64_t lastTicks[] = {
        (std::uint64_t(INT64_MAX) - 10000000) / TickFrames, // the tail then wraps around
        std::uint64_t(INT64_MAX) / TickFrames + MaxDelta,   // past the last frame
    };
    for (std::uint64_t ticks : lastTicks) {
        // One tick a quarter note, the slowest tempo, then note-ons at the largest distances.
        std::string track = {0, char(0xFF), 0x51, 3, char(0xFF), char(0xFF), char(0xFF)};
        for (std::uint64_t at = 0; at < ticks;) {
            std::uint64_t delta = std::min(MaxDelta, ticks - at);
            at += delta;
            for (int shift = 21; shift > 0; shift -= 7)
                if (delta >> shift) track += char(0x80 | ((delta >> shift) & 0x7F));
            track += {char(delta & 0x7F), char(0x90), 60, 100};
        }
        track += {0, char(0xFF), 0x2F, 0};
        std::string bytes = std::string("MThd\0\0\0\6\0\0\0\1\0\1MTrk", 18);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((track.size() >> shift) & 0xFF);
        std::string midi = (files.directory / "far.mid").string();
        std::ofstream(midi, std::ios::binary) << bytes + track;
        CommandRun run =
            runZubhost("render " + files.plugin + " --midi " + midi +
                       " --sample-rate 1000000 --max-length 1e300 --out " + out.string());
        EXPECT_EQ(run.status, 1) << ticks << "\n" << run.output;
        EXPECT_NE(run.output.find("beyond the longest render"), std::string::npos) << run.output;
        EXPECT_TRUE(fileBytes(out) == before);
    }
}

// A plain WAV, AIFF or AU counts its bytes in 32 bits: a render that may not fit goes to RF64
// for a WAV and is refused for the others, before it starts. 2^29 frames of 16-bit stereo fill
// 2 GiB, of floats 4 GiB.
TEST(AudioFileFormat, ARenderTooLongForAPlainWavGoesToRf64) {
    struct Case {
        int format;
        std::int64_t frames;
        int expected; // 0: refused
    };
    const std::int64_t Big = std::int64_t(1) << 29;
    const Case cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, Big, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, Big / 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, Big, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2 * Big, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2 * Big, 0},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 8 * Big, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_W64 | SF_FORMAT_FLOAT, 8 * Big, SF_FORMAT_W64 | SF_FORMAT_FLOAT},
    };
    for (const Case& c : cases) {
        if (c.expected == 0) {
            EXPECT_THROW(AudioFile::fitFormat(c.format, c.frames, "o"), std::runtime_error);
            continue;
        }
        EXPECT_EQ(AudioFile::fitFormat(c.format, c.frames, "o"), c.expected)
            << std::hex << c.format << std::dec << " " << c.frames;
    }
}

// A render longer than an hour, here from a note 2^28 ticks into its file, is refused before
// it starts unless --max-length allows it.
TEST(ZubhostRender, ARenderOverAnHourWantsMaxLength) {
    RunFiles files = runFiles();
    std::string late = (files.directory / "late.mid").string();
    const unsigned char bytes[] = {'M',  'T',  'h',  'd',  0,    0,   0,   6, 0,    0,    0,
                                   1,    0,    96,   'M',  'T',  'r', 'k', 0, 0,    0,    11,
                                   0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60,  100, 0, 0xFF, 0x2F, 0};
    std::ofstream(late, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    std::string out = " --out " + (files.directory / "out.wav").string();
    struct Case {
        std::string options;
        std::string says;
    };
    const Case cases[] = {
        {" --midi " + late, "over an hour; give --max-length SECONDS"},
        {" --midi " + late + " --max-length 7200", "give --max-length SECONDS"},
        {" --midi " + files.midi + " --tail 3600", "over an hour"},
        {" --midi " + files.midi + " --tail 1 --max-length 0.5", "would last up to 1 s;"},
        {" --midi " + files.midi + " --max-length nan", "--max-length wants"},
    };
    for (const Case& c : cases) {
        CommandRun run = runZubhost("render " + files.plugin + c.options + out);
        EXPECT_EQ(run.status, 2) << c.options << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.options << "\n" << run.output;
        EXPECT_FALSE(fs::exists(files.directory / "out.wav")) << c.options;
    }
}
