#pragma once

// A PNG picture of a render: the input and the output waveforms one above the other and the
// notes as a lane beneath, on one time axis in seconds, so a gate's shape can be read at a
// glance. Thin lines mark each note-on across all three.

#include "NoteSummary.h"
#include "WaveSummary.h"

#include <string>

struct PlotData {
    std::string title;
    double sampleRate{44100.0};
    const WaveSummary* input{nullptr};
    const WaveSummary* output{nullptr};
    const NoteSummary* notes{nullptr};
};

class WavePlot {
public:
    static constexpr int Width = 1200;
    static constexpr int Height = 640;

    static void write(const PlotData& data, const std::string& path); // throws
};
