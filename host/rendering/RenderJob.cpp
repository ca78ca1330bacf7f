/*
 * Runs a render from parsed options. run refuses outputs that name an input or an earlier output,
 * settles the sample rate, checks the whole MIDI file, and loads and configures the plug-in before
 * bounding the lengths. The renderer pulls audio from the input file or the built-in pad, and each
 * block's output goes to a temporary audio file and, for a plot, to wave and note summaries.
 * Outputs replace existing files only after the plug-in is closed and its bridge is found still
 * serving.
 */
#include "RenderJob.h"

#include "Arguments.h"
#include "AudioReader.h"
#include "AudioWriter.h"
#include "FileIdentity.h"
#include "Opcodes.h"
#include "OutputFile.h"
#include "PadSound.h"
#include "ParameterValue.h"
#include "WavePlot.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {
// Only nonempty strings of ASCII digits count, so '007' is an index while '-1' or '+3' is looked
// up as a name.
bool isIndex(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::int32_t parameterByName(HostedInstance& plugin, const std::string& name) {
    // Names must match exactly; the first two matches name the clash, and no match gives -1.
    std::vector<std::int32_t> matches;
    for (std::int32_t i = 0; i < plugin.record().paramCount; ++i)
        if (plugin.text(OpGetParamName, i, ParameterTextBytes).text == name) matches.push_back(i);
    if (matches.size() > 1)
        throw UsageError("parameters " + std::to_string(matches[0]) + " and " +
                         std::to_string(matches[1]) + " are both named '" + name +
                         "'; give the index instead");
    return matches.empty() ? -1 : matches[0];
}

// With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is kept;
// 'a/b.mid' gives 'b.mid'.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The file's samples in order, then silence.
SignalSource fileSource(AudioReader& reader) {
    // The start frame is ignored, and the reader is captured by reference, so it must outlive the
    // source.
    return [&reader](std::int64_t, std::size_t frames, float* left, float* right) {
        reader.read(left, right, frames);
    };
}

// Parameter values as every command reads them, refused as a usage error.
float settingValue(const std::string& text, const std::string& name) {
    try {
        return parameterValue(text, name);
    } catch (const ParameterValueError& error) {
        throw UsageError(error.what());
    }
}

void warnOfCrowdedFrames(std::ostream& report, const CrowdReport& crowds) {
    // Each listed frame reports the messages above Renderer::MaxEventsPerBlock as dropped: 300
    // messages against a limit of 256 would report 44.
    for (const CrowdedFrame& crowded : crowds.first)
        report << "warning: " << crowded.messages << " MIDI messages on frame " << crowded.frame
               << "; a block carries at most " << Renderer::MaxEventsPerBlock << ", so "
               << crowded.messages - Renderer::MaxEventsPerBlock << " were dropped\n";
    // Frames beyond the listed ones are only counted: with 20 crowded frames and 16 listed, it
    // adds 4 more.
    if (crowds.frames > crowds.first.size())
        report << "warning: and on " << crowds.frames - crowds.first.size()
               << " more frames with over " << Renderer::MaxEventsPerBlock << " MIDI messages\n";
}

// A bridge whose helper ended mid-render played silence from then on: that is not what the
// plug-in renders, so the run fails rather than replacing an output with it. A bridge without
// its helper makes no instance.
void requireBridgeServes(const PluginModule& module) {
    std::string stopped = module.route().bridgeStopped(module.entry());
    if (!stopped.empty())
        throw std::runtime_error("the " + module.route().description +
                                 " stopped serving the plug-in during the render (" + stopped +
                                 ")");
}

SignalSource padSource(const PadSound& pad) {
    // The pad is a pure function of the start frame, so blocks need not come in order; it is
    // captured by reference and must outlive the source.
    return [&pad](std::int64_t start, std::size_t frames, float* left, float* right) {
        pad.render(start, frames, left, right);
    };
}
} // namespace

// The files are compared, not their names, so no spelling of a path gets past.
void refuseClashes(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
    // Each output is checked against every input and every earlier output, so two outputs naming
    // the same file are refused too, and each pair is compared once.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        FileIdentity output = FileIdentity::of(outputs[i].path);
        std::vector<NamedFile> others(inputs);
        others.insert(others.end(), outputs.begin(), outputs.begin() + long(i));
        for (const NamedFile& other : others)
            if (FileIdentity::of(other.path) == output)
                throw UsageError(outputs[i].option + " " + outputs[i].path +
                                 " is the same file as " + other.option + " " + other.path);
    }
}

std::optional<ParameterSetting> resolveParameter(HostedInstance& plugin, const std::string& text,
                                                 bool skipMissing) {
    // The split is at the first '=', so a value may itself contain '='.
    std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw UsageError("--set wants PARAM=VALUE, not '" + text + "'");
    std::string name = text.substr(0, equals);
    // The value is parsed before the name is resolved, so a malformed value is refused even for a
    // parameter that will be skipped.
    float value = settingValue(text.substr(equals + 1), name);
    std::int32_t count = plugin.record().paramCount;
    std::int32_t index = -1;
    if (isIndex(name)) {
        // Leading zeros change nothing; past nine digits an index lies beyond any count.
        std::string digits = name.substr(std::min(name.find_first_not_of('0'), name.size() - 1));
        // Nine digits stay below 2^31; a longer index becomes count, which the range check below
        // refuses or skips.
        index = digits.size() <= 9 ? std::int32_t(std::stol(digits)) : count;
    } else {
        index = parameterByName(plugin, name);
    }
    if (index >= 0 && index < count) return ParameterSetting{index, value};
    // Skipping covers an unknown name and an out-of-range index alike.
    if (skipMissing) return std::nullopt;
    throw UsageError("the plug-in has no parameter '" + name + "'");
}

float RenderJob::renderRate(const std::optional<AudioReader>& input) const {
    float rate = sampleRate.value_or(input ? float(input->sampleRate()) : 44100.0f);
    if (input && float(input->sampleRate()) != rate)
        throw UsageError(*inputPath + " is at " + std::to_string(input->sampleRate()) +
                         " Hz; zubhost does not resample, so leave --sample-rate out");
    // The negated test also refuses NaN, which fails every comparison.
    if (!(rate >= 1.0f && rate <= 1.0e6f))
        throw UsageError("the sample rate must lie between 1 Hz and 1 MHz");
    // Audio files store whole hertz only.
    if (rate != std::round(rate))
        throw UsageError("--sample-rate wants a whole number of hertz, which a file can store");
    return rate;
}

void RenderJob::configure(HostedInstance& plugin, const RenderSettings& render) const {
    plugin.start(render.sampleRate, render.blockSize);
    // The program is chosen after start and before any parameter is set, and the settings are
    // applied in the order given.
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
    std::vector<NamedFile> inputs{{"the plug-in", pluginPath}, {"--midi", midiPath}};
    if (inputPath) inputs.push_back({"--in", *inputPath});
    std::vector<NamedFile> outputs{{"--out", outputPath}};
    if (plotPath) outputs.push_back({"--plot", *plotPath});
    refuseClashes(inputs, outputs);
}

void RenderJob::checkLength(std::int64_t frames, float rate) const {
    // Lengths at or beyond MaxFrame are refused before the division into seconds.
    if (frames < 0 || frames >= MidiSequence::MaxFrame)
        throw UsageError("the render would last " + std::to_string(frames) +
                         " frames, beyond the longest render");
    double seconds = double(frames) / rate;
    if (seconds > maxLengthSeconds.value_or(DefaultMaxLengthSeconds))
        throw UsageError("the render would last up to " + std::to_string(std::llround(seconds)) +
                         " s" + (maxLengthSeconds ? "" : ", over an hour") +
                         "; give --max-length SECONDS to allow that");
}

std::string RenderJob::plotTitle(const std::string& effectName) const {
    // For example, an effect named 'Echo' on song.mid with --in voice.wav gets the title 'Echo:
    // song.mid on voice.wav'; an empty name falls back to the plug-in's file name.
    return (effectName.empty() ? baseName(pluginPath) : effectName) + ": " + baseName(midiPath) +
           (inputPath ? " on " + baseName(*inputPath) : "");
}

void RenderJob::run(std::ostream& report) const {
    checkOutputs();
    std::optional<AudioReader> input;
    if (inputPath) input.emplace(*inputPath);
    RenderSettings render = settings;
    render.sampleRate = renderRate(input);
    // The MIDI file is fully checked before the plug-in is loaded, so a malformed file fails the
    // run first.
    MidiSequence midi = MidiSequence::load(midiPath, render.sampleRate);
    PluginModule module(pluginPath);
    HostedInstance plugin(module.entry());
    configure(plugin, render);
    Renderer renderer(plugin, render);
    // Without --in the source counts 0 frames, and the pad plays for as long as plannedFrames
    // gives.
    std::int64_t sourceFrames = input ? input->frames() : 0;
    // Each length is bounded before they are added, so their sum cannot wrap around.
    checkLength(sourceFrames, render.sampleRate);
    checkLength(midi.endFrame(), render.sampleRate);
    std::int64_t planned = renderer.plannedFrames(sourceFrames, midi);
    checkLength(planned, render.sampleRate);
    int named = AudioFile::formatFor(outputPath, input ? input->format() : 0);
    // fitFormat may replace the chosen format for a long render; the report below compares the
    // two.
    int format = AudioFile::fitFormat(named, planned, outputPath);

    // Claimed before rendering, so an output folder that cannot be written stops the run early.
    OutputFile audioOutput(outputPath);
    std::optional<OutputFile> plotOutput;
    if (plotPath) plotOutput.emplace(*plotPath);
    AudioWriter writer(audioOutput.temporaryPath(), int(std::lround(render.sampleRate)), format,
                       outputPath);
    WaveSummary inputWave, outputWave;
    NoteSummary notes;
    // Notes are gathered only for a plot, as the renderer takes each message.
    if (plotOutput) midi.watch([&notes](const MidiMessage& message) { notes.add(message); });
    PadSound pad(render.sampleRate);
    RenderSummary result = renderer.render(
        input ? fileSource(*input) : padSource(pad), sourceFrames, midi,
        [&](const float* const in[2], const float* const out[2], std::size_t frames) {
            writer.write(out[0], out[1], frames);
            if (!plotOutput) return;
            inputWave.add(in[0], in[1], frames);
            outputWave.add(out[0], out[1], frames);
        });
    writer.close();
    warnOfCrowdedFrames(report, result.crowded);
    // Notes still held at the end are drawn up to the frame after the last message.
    notes.finish(midi.endFrame());
    // The effect name is read while the instance is still open.
    std::string effectName = plugin.text(OpEffectName, 0, IdentityTextBytes).text;
    plugin.dispatch(OpSetActive, 0, 0);
    plugin.close();
    // Checked after closing and before any commit, so a helper that stopped leaves existing
    // outputs untouched.
    requireBridgeServes(module);

    if (plotOutput)
        WavePlot::write({plotTitle(effectName), render.sampleRate, &inputWave, &outputWave, &notes},
                        plotOutput->temporaryPath());
    // Only when everything is written does any of it replace what was there.
    audioOutput.commit();
    report << "rendered " << result.frames << " frames ("
           << double(result.frames) / render.sampleRate << " s at " << render.sampleRate
           << " Hz, blocks of " << render.blockSize << ", " << midi.messageCount()
           << " MIDI messages) to " << outputPath
           << (format != named ? " as RF64, as it may be too long for a plain WAV" : "") << '\n';
    if (plotOutput) {
        plotOutput->commit();
        report << "plot: " << *plotPath << '\n';
    }
}
