// zubhost's outputs never destroy data: not the files it reads, not each other, not the previous
// output when a run fails or is stopped, and each one in the format its name asks for.

#include "AudioFile.h"
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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

// A long render stopped by SIGTERM once its temporary file exists dies of the signal and leaves
// the previous output and no temporary file.
TEST(ZubhostOutputs, ASignalMidRunRemovesTheTemporaryFile) {
    RunFiles files = runFiles();
    fs::path out = files.directory / "out.wav";
    AudioFile::write(out.string(), StereoAudio{{0.5f}, {0.5f}}, 48000, 0);
    std::string before = fileBytes(out);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(ZUBHOST_PROGRAM, "zubhost", "render", files.plugin.c_str(), "--midi",
              files.midi.c_str(), "--out", out.c_str(), "--sample-rate", "96000", "--tail", "300",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 2000 && leftovers(files.directory).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(leftovers(files.directory).empty());
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(fileBytes(out), before);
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
    const Case cases[] = {{"cut.wav", 4000, "stopped at frame 989,"},
                          {"cut.aiff", 4000, "stopped at frame"},
                          {"cut.flac", 3000, "stopped at frame"}};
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
