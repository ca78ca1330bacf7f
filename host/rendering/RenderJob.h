#pragma once

// One render from files to files: load the plug-in, read the notes (and the input, or use the
// built-in pad), set the program and parameters, then render block by block, writing the
// output in the format its extension names and gathering what the plot, if asked, shows. Memory
// does not grow with the length of the audio. No output ever replaces a file the run reads, and
// each one appears only once complete.

#include "AudioReader.h"
#include "Renderer.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct RenderJob {
    static constexpr double DefaultMaxLengthSeconds = 3600.0;

    std::string pluginPath;
    std::string midiPath;
    std::optional<std::string> inputPath;
    std::string outputPath;
    std::optional<std::string> plotPath;
    std::optional<float> sampleRate; // the input's rate when not given
    RenderSettings settings;
    // The longest render allowed, in seconds; an hour when not given.
    std::optional<double> maxLengthSeconds;
    std::optional<std::int32_t> program;
    std::vector<std::string> parameterSettings; // PARAM=VALUE, PARAM an index or a name
    // Settings for parameters the plug-in does not have are skipped instead of refused.
    bool skipMissingParameters{false};

    // Runs the job and tells `report` what was written; throws on any failure.
    void run(std::ostream& report) const;

private:
    // Throws UsageError when an output is a file the run reads, or the other output.
    void checkOutputs() const;
    // The rate of the input, or the one asked for when there is none.
    float renderRate(const std::optional<AudioReader>& input) const;
    // The plot's heading: the effect (or the plug-in's file), the notes and the input.
    std::string plotTitle(const std::string& effectName) const;
    // Throws UsageError when a render of up to `frames` frames is longer than allowed.
    void checkLength(std::int64_t frames, float rate) const;
    // Starts the instance and applies the program and the parameter settings.
    void configure(HostedInstance& plugin, const RenderSettings& render) const;
};

struct ParameterSetting {
    std::int32_t index;
    float value;
};

// Resolves PARAM=VALUE against the plug-in's parameters: PARAM is an index, or a name that
// exactly one parameter has. Throws UsageError otherwise; with `skipMissing`, a setting for a
// parameter the plug-in lacks gives no result instead.
std::optional<ParameterSetting> resolveParameter(HostedInstance& plugin, const std::string& text,
                                                 bool skipMissing = false);

struct NamedFile {
    std::string option; // how the user named it: "--out", "the plug-in", ...
    std::string path;
};

// Throws UsageError when an output would land on a file the run reads or on an output before
// it.
void refuseClashes(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);
