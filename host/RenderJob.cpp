/*
 * Carries one render from command-line values to finished files. run first rejects outputs that
 * clash with inputs. It then reads the input audio, fixes the sample rate, places the MIDI file's
 * messages on frames at that rate, and opens the outputs before the plug-in is loaded and
 * configured. The renderer draws its signal from the input file or the built-in pad, and the
 * results go to the outputs' temporary files, which are committed only after all writing has
 * succeeded. Parameter settings are resolved by index or by a unique name through
 * resolveParameter.
 */
#include "RenderJob.h"

#include "Arguments.h"
#include "FileIdentity.h"
#include "Opcodes.h"
#include "OutputFile.h"
#include "PadSound.h"
#include "WavePlot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace {
bool isIndex(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::int32_t parameterByName(HostedInstance& plugin, const std::string& name) {
    std::vector<std::int32_t> matches;
    for (std::int32_t i = 0; i < plugin.record().paramCount; ++i)
        if (plugin.text(OpGetParamName, i, ParameterTextSize).text == name) matches.push_back(i);
    if (matches.size() > 1)
        throw UsageError("parameters " + std::to_string(matches[0]) + " and " +
                         std::to_string(matches[1]) + " are both named '" + name +
                         "'; give the index instead");
    // -1 marks no match, which resolveParameter then treats as out of range.
    return matches.empty() ? -1 : matches[0];
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The file's samples, then silence.
SignalSource fileSource(const StereoAudio& audio) {
    // The audio is captured by reference, so it must outlive the source; in run the input stays
    // alive through the render.
    return [&audio](std::int64_t start, std::size_t frames, float* left, float* right) {
        for (std::size_t i = 0; i < frames; ++i) {
            // Frames past the file's end read as 0, so the render can run on after the input ends.
            auto at = std::size_t(start) + i;
            left[i] = at < audio.frames() ? audio.left[at] : 0.0f;
            right[i] = at < audio.frames() ? audio.right[at] : 0.0f;
        }
    };
}

struct NamedFile {
    std::string option;
    std::string path;
};

// An output must not land on any file the run reads, nor on the other output; the files are
// compared, not their names, so no spelling of a path gets past.
void refuseClashes(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        FileIdentity output = FileIdentity::of(outputs[i].path);
        std::vector<NamedFile> others(inputs);
        // Each output is compared with all inputs and with only the outputs before it, so every
        // pair is checked once: --plot against --out, never --out against itself.
        others.insert(others.end(), outputs.begin(), outputs.begin() + long(i));
        for (const NamedFile& other : others)
            if (FileIdentity::of(other.path) == output)
                throw UsageError(outputs[i].option + " " + outputs[i].path +
                                 " is the same file as " + other.option + " " + other.path);
    }
}

float parameterValue(const std::string& text, const std::string& name) {
    double value = parseNumber(text, "--set " + name);
    // A double beyond float's range would become infinity when narrowed, so it is refused here.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        throw UsageError("--set " + name + " wants a finite number, not '" + text + "'");
    return float(value);
}

SignalSource padSource(const PadSound& pad) {
    return [&pad](std::int64_t start, std::size_t frames, float* left, float* right) {
        pad.render(start, frames, left, right);
    };
}
} // namespace

std::optional<ParameterSetting> resolveParameter(HostedInstance& plugin, const std::string& text,
                                                 bool skipMissing) {
    std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw UsageError("--set wants PARAM=VALUE, not '" + text + "'");
    std::string name = text.substr(0, equals);
    float value = parameterValue(text.substr(equals + 1), name);
    std::int32_t count = plugin.record().paramCount;
    std::int32_t index = -1;
    if (isIndex(name))
        index = name.size() <= 9 ? std::int32_t(std::stol(name)) : count;
    else
        index = parameterByName(plugin, name);
    // A negative index only comes from a name that matched no parameter.
    if (index >= 0 && index < count) return ParameterSetting{index, value};
    if (skipMissing) return std::nullopt;
    throw UsageError("the plug-in has no parameter '" + name + "'");
}

float RenderJob::renderRate(const std::optional<AudioFile>& input) const {
    // Without --sample-rate, an input's rate is used, and with neither the rate is 44100 Hz; an
    // input at 48000 Hz given --sample-rate 44100 is refused just below.
    float rate = sampleRate.value_or(input ? float(input->sampleRate) : 44100.0f);
    if (input && float(input->sampleRate) != rate)
        throw UsageError(*inputPath + " is at " + std::to_string(input->sampleRate) +
                         " Hz; zubhost does not resample, so leave --sample-rate out");
    // The test is written negated so that a NaN rate fails too.
    if (!(rate >= 1.0f && rate <= 1.0e6f))
        throw UsageError("the sample rate must lie between 1 Hz and 1 MHz");
    // Audio files store whole hertz only.
    if (rate != std::round(rate))
        throw UsageError("--sample-rate wants a whole number of hertz, which a file can store");
    return rate;
}

void RenderJob::configure(HostedInstance& plugin, const RenderSettings& render) const {
    // The instance is started before the program and parameters are set, and settings apply in the
    // order given, so a later setting of the same parameter wins.
    plugin.start(render.sampleRate, render.blockSize);
    if (program) {
        if (*program < 0 || *program >= plugin.record().programCount)
            throw UsageError("the plug-in has no program " + std::to_string(*program));
        plugin.dispatch(OpSetProgram, 0, *program);
    }
    for (const std::string& text : parameterSettings)
        if (auto setting = resolveParameter(plugin, text, skipMissingParameters))
            plugin.setParameter(setting->index, setting->value);
}

void RenderJob::checkOutputs() const {
    // The plug-in and the MIDI file are always inputs, and --in joins them when given.
    std::vector<NamedFile> inputs{{"the plug-in", pluginPath}, {"--midi", midiPath}};
    if (inputPath) inputs.push_back({"--in", *inputPath});
    std::vector<NamedFile> outputs{{"--out", outputPath}};
    if (plotPath) outputs.push_back({"--plot", *plotPath});
    refuseClashes(inputs, outputs);
}

void RenderJob::run(std::ostream& report) const {
    // This runs before anything is read or created, so a clash stops the run with no file touched.
    checkOutputs();
    std::optional<AudioFile> input;
    if (inputPath) input = AudioFile::read(*inputPath);
    RenderSettings render = settings;
    render.sampleRate = renderRate(input);
    int outputFormat = AudioFile::formatFor(outputPath, input ? input->format : 0);
    // The final rate is needed here, because message ticks become frames at that rate.
    MidiSequence midi = MidiSequence::load(midiPath, render.sampleRate);
    // Claimed before rendering, so an output folder that cannot be written stops the run early.
    OutputFile audioOutput(outputPath);
    std::optional<OutputFile> plotOutput;
    if (plotPath) plotOutput.emplace(*plotPath);

    PluginModule module(pluginPath);
    // Declared after module, so the instance is destroyed before the library is closed.
    HostedInstance plugin(module.entry());
    configure(plugin, render);
    PadSound pad(render.sampleRate);
    Rendering result = Renderer(plugin, render)
                           .render(input ? fileSource(input->audio) : padSource(pad),
                                   input ? std::int64_t(input->audio.frames()) : 0, midi);
    // Each crowded frame reports how many of its messages beyond Renderer::MaxEventsPerBlock were
    // dropped.
    for (const CrowdedFrame& crowded : result.crowdedFrames)
        report << "warning: " << crowded.messages << " MIDI messages on frame " << crowded.frame
               << "; a block carries at most " << Renderer::MaxEventsPerBlock << ", so "
               << crowded.messages - Renderer::MaxEventsPerBlock << " were dropped\n";
    // The effect's name is asked for while the instance is still open; it becomes the plot's
    // title.
    std::string effectName = plugin.text(OpEffectName, 0, IdentityTextSize).text;
    plugin.dispatch(OpSetActive, 0, 0);
    plugin.close();

    // The audio goes only to the temporary path; a throw from here on destroys both OutputFiles
    // uncommitted, which deletes the temporaries and leaves existing files as they were.
    AudioFile::write(audioOutput.temporaryPath(), result.output,
                     int(std::lround(render.sampleRate)), outputFormat);
    if (plotOutput) {
        // Title example: "Echo: song.mid on voice.wav", with the plug-in file's name used when the
        // effect reports no name.
        PlotData plot{(effectName.empty() ? baseName(pluginPath) : effectName) + ": " +
                          baseName(midiPath) + (inputPath ? " on " + baseName(*inputPath) : ""),
                      render.sampleRate, &result.input, &result.output, midi.noteSpans()};
        WavePlot::write(plot, plotOutput->temporaryPath());
    }
    // Only when everything is written does any of it replace what was there.
    audioOutput.commit();
    report << "rendered " << result.output.frames() << " frames ("
           << double(result.output.frames()) / render.sampleRate << " s at " << render.sampleRate
           << " Hz, blocks of " << render.blockSize << ", " << midi.messages().size()
           << " MIDI messages) to " << outputPath << '\n';
    if (plotOutput) {
        plotOutput->commit();
        report << "plot: " << *plotPath << '\n';
    }
}
