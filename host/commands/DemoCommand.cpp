#include "Arguments.h"
#include "AudioFile.h"
#include "Commands.h"
#include "MidiFileWriter.h"
#include "OutputFile.h"
#include "PadSound.h"
#include "PluginProbe.h"
#include "PluginRoute.h"
#include "RenderJob.h"

#include <filesystem>
#include <iostream>

namespace {
constexpr double DemoRate = 44100.0;
constexpr double PadSeconds = 3.8;

// Two bars of a syncopated pattern, the second one faster: the tempo map places it. Louder
// notes open the gate wider, higher notes release longer.
void writePattern(const std::string& path) {
    struct Step {
        double beat, length;
        int note, velocity;
    };
    constexpr Step bar[] = {{0.0, 0.5, 48, 127},  {0.75, 0.25, 60, 70}, {1.5, 0.5, 55, 105},
                            {2.0, 0.25, 48, 120}, {2.5, 0.25, 72, 55},  {3.0, 0.75, 67, 110}};
    MidiFileWriter writer;
    writer.setTempo(0.0, 120.0);
    writer.setTempo(4.0, 150.0);
    for (double barStart : {0.0, 4.0})
        for (const Step& step : bar)
            writer.addNote(barStart + step.beat, step.length, step.note, step.velocity);
    writer.save(path);
}

void writePad(const std::string& path) {
    StereoAudio audio;
    audio.resize(std::size_t(PadSeconds * DemoRate));
    PadSound(DemoRate).render(0, audio.frames(), audio.left.data(), audio.right.data());
    AudioFile::write(path, audio, int(DemoRate), 0);
}
// Writes as a render writes its outputs: under a temporary name, renamed into place when
// complete, so a link standing at the name is replaced rather than followed.
void writeSafely(const std::string& path, void (*write)(const std::string&)) {
    OutputFile output(path);
    write(output.temporaryPath());
    output.commit();
}

// The folder the demo's files go to, made when missing. One that cannot be made is named whole
// (the demo's default is relative to wherever the user stands) with the reason and the way out.
void makeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("cannot make the folder " +
                                 std::filesystem::absolute(folder).lexically_normal().string() +
                                 " for the demo's files: " + error.message() +
                                 " (--out-dir DIR puts them elsewhere)");
}
} // namespace

std::string bundledPlugin() { return companionFile("TESSALY.so"); }

int demoCommand(const std::vector<std::string>& words) {
    Arguments arguments(words, {{"--out-dir", true}});
    if (arguments.positional().size() > 1) throw UsageError("demo takes at most a plug-in path");
    std::filesystem::path directory = arguments.value("--out-dir", "zubhost-demo");
    makeFolder(directory);

    RenderJob job;
    job.pluginPath = arguments.positional().empty() ? bundledPlugin() : arguments.positional()[0];
    job.midiPath = (directory / "pattern.mid").string();
    job.inputPath = (directory / "pad.wav").string();
    job.outputPath = (directory / "gated.wav").string();
    job.plotPath = (directory / "gated.png").string();
    // Short attack, hold until each note-off, short release lengthened by higher notes, and
    // velocity shaping the level.
    job.parameterSettings = {"0=0.01", "1=0.05", "2=0.02", "3=1", "4=0", "5=0.05", "6=0.6"};
    job.skipMissingParameters = true;
    job.settings.tailSeconds = 0.3;

    PluginProbe::check(job.pluginPath);
    // The pad and the pattern are outputs here, checked with the render's before any is written.
    refuseClashes({{"the plug-in", job.pluginPath}}, {{"the pattern", job.midiPath},
                                                      {"the pad", *job.inputPath},
                                                      {"the gated audio", job.outputPath},
                                                      {"the plot", *job.plotPath}});
    writeSafely(job.midiPath, writePattern);
    writeSafely(*job.inputPath, writePad);
    std::cout << "demo: the built-in pad (" << *job.inputPath << ") gated by a two-bar pattern ("
              << job.midiPath << ") through " << job.pluginPath << '\n';
    job.run(std::cout);
    std::cout << "listen to " << job.outputPath << " and look at " << *job.plotPath << '\n';
    return 0;
}
