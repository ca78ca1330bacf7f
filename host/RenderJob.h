#pragma once

// One render from files to files: load the plug-in, read the notes (and the input, or use the
// built-in pad), set the program and parameters, render, write the output in the format its
// extension names and, if asked, the plot. No output ever replaces a file the run reads, and
// each one appears only once complete.

#include "Renderer.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct RenderJob {
    std::string pluginPath;
    std::string midiPath;
    std::optional<std::string> inputPath;
    std::string outputPath;
    std::optional<std::string> plotPath;
    std::optional<float> sampleRate; // the input's rate when not given
    RenderSettings settings;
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
    float renderRate(const std::optional<AudioFile>& input) const;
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
