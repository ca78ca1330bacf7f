// The demo rendered through the shipped 32-bit DLL on the emulator, against TESSALY.so: the
// audio seconds rendered per second of wall time ("times real time"). Loading the library and
// making the instance happen once, outside the timing. Aim for the emulated DLL: at least 20.

#include "Commands.h"
#include "HostedInstance.h"
#include "MidiSequence.h"
#include "PadSound.h"
#include "PluginModule.h"
#include "Renderer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr float DemoRate = 44100.0f;

// The demo's pattern and pad, written once by zubhost's demo command.
const std::string& demoDirectory() {
    static const std::string directory = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / "tessaly-emulated-render-benchmark";
        demoCommand({"--out-dir", path.string()});
        return path.string();
    }();
    return directory;
}

void demoRender(benchmark::State& state, const std::string& plugin) {
    const std::string pattern = demoDirectory() + "/pattern.mid";
    PluginModule module(plugin);
    HostedInstance instance(module.entry());
    RenderSettings settings;
    settings.tailSeconds = 0.0;
    instance.start(settings.sampleRate, settings.blockSize);
    // The pad is drawn once, so the timing holds the plug-in and the host's blocks only.
    const std::int64_t padFrames = std::int64_t(3.8 * DemoRate);
    const auto padLength = static_cast<std::size_t>(padFrames);
    std::vector<float> padLeft(padLength), padRight(padLength);
    PadSound(DemoRate).render(0, padLeft.size(), padLeft.data(), padRight.data());
    const auto source = [&](std::int64_t start, std::size_t frames, float* left, float* right) {
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t frame = std::size_t(start) + i;
            left[i] = frame < padLeft.size() ? padLeft[frame] : 0.0f;
            right[i] = frame < padRight.size() ? padRight[frame] : 0.0f;
        }
    };
    std::int64_t rendered = 0;
    for (auto _ : state) {
        // A sequence is read once, as the render takes its messages.
        state.PauseTiming();
        MidiSequence midi = MidiSequence::load(pattern, DemoRate);
        state.ResumeTiming();
        Renderer renderer(instance, settings);
        rendered = renderer
                       .render(source, padFrames, midi,
                               [](const float* const*, const float* const*, std::size_t) {})
                       .frames;
    }
    state.counters["times_real_time"] = benchmark::Counter(
        double(rendered) / DemoRate, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK_CAPTURE(demoRender, emulated_32bit_dll, std::string(TESSALY_DLL32))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(demoRender, linux_library, std::string(TESSALY_PLUGIN_SO))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
