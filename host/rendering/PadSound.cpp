/*
 * Computes each sample straight from its frame's time: four chord tones, each with five harmonics
 * at amplitudes 1/k², scaled by a swell and a level. render tunes the left channel 0.2% flat and
 * the right 0.2% sharp.
 */
#include "PadSound.h"

#include <cmath>

namespace {
constexpr double Pi = 3.14159265358979323846;
constexpr double ChordHz[] = {220.0, 277.18, 329.63, 440.0};
constexpr int Harmonics = 5;
constexpr double Level = 0.18;
constexpr double SwellHz = 0.25;
} // namespace

double PadSound::sample(std::int64_t frame, double detune) const {
    double time = double(frame) / rate;
    double sum = 0.0;
    for (double hertz : ChordHz)
        for (int k = 1; k <= Harmonics; ++k)
            sum += std::sin(2.0 * Pi * hertz * detune * k * time) / (k * k);
    // A slow swell keeps the pad alive without ever falling silent.
    double swell = 0.8 + 0.2 * std::sin(2.0 * Pi * SwellHz * time);
    // The swell moves between 0.6 and 1.0 over a four-second cycle.
    return Level * swell * sum;
}

void PadSound::render(std::int64_t startFrame, std::size_t frames, float* left,
                      float* right) const {
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = float(sample(startFrame + std::int64_t(i), 0.998));
        right[i] = float(sample(startFrame + std::int64_t(i), 1.002));
    }
}
