// A small MIDI gate that the validator's tests load: sound passes while a note is held. Built
// clean it passes every check; each faulty build (TOY_FAULT) carries one classic fault, which
// the check named after it must catch.

#include "AlignedStorage.h"
#include "Conversions.h"
#include "EffectBaseExt.h"
#include "PluginFactory.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

#ifndef TOY_FAULT
#define TOY_FAULT None
#endif

#ifdef _WIN32
// The system's lock, which the std::mutex of Windows compilers is made of. (mingw's own
// std::mutex takes an uncontended lock inside the DLL's code, without a call of the system.)
class AudioLock {
public:
    void lock() { AcquireSRWLockExclusive(&srw); }
    void unlock() { ReleaseSRWLockExclusive(&srw); }

private:
    SRWLOCK srw = SRWLOCK_INIT;
};
#else
using AudioLock = std::mutex;
#endif

enum class Fault {
    None,
    TooFewInstances,      // instances: a fixed pool of 16
    StackedClose,         // close-order: assumes instances close newest first
    SharedScratch,        // threads: one scratch buffer for all instances
    BriefSharedScratch,   // threads: the same, filled and read back at once, so instances clash
                          // only while their blocks' work truly overlaps
    CreationNoise,        // determinism: dither seeded from a count of instances made so far
    NullParamInfo,        // opcodes: writes through the parameter-information pointer unchecked
    LongValueText,        // texts: value texts printed without a size
    TableParameter,       // parameters: looks the value up in a table without a range check
    LongProgramName,      // programs: copies the whole stored name out
    RoundingMode,         // environment: switches the rounding mode and leaves it
    LateRoundingMode,     // real-time: does the same in its 41st processing call only
    WritePastBlock,       // block-sizes: one sample past the block
    NotesAtBlockStart,    // block-sizes: notes take effect at the block's start
    RateSmoothing,        // sample-rates: a smoothing coefficient divided by the rate
    FeedbackFilter,       // non-finite-input: a feedback filter keeps a NaN forever
    DenormalTail,         // stimuli: a tail that decays into denormals
    AccumulateOverwrites, // accumulate: the accumulating call overwrites
    EventOverrun,         // events: renders up to an event offset past the block
    RoundedParameter,     // round-trips: stores parameter values rounded to thousandths
    ScribblesOnInput,     // input-buffers: halves each input sample it has read
    ReadsPastOutput,      // input-buffers: a two-tap filter reads the input after writing there
    AllocatesInProcess,   // real-time: a scratch vector for every block
    LocksInProcess,       // real-time: a lock around every block
    SlowBlocks,           // block-time: every 1000th block does 2 ms of extra work
    LeaksPerInstance,     // churn: 16 KiB of tables per instance, never released
    ExitInProcess,        // any check: ends the process, status 0, in its first processing call
    BlockInProcess,       // any check: ignores the usual stop signals and never returns, nor
                          // does a helper process it starts
    ForgesReport,         // any check: writes "done" to every descriptor, then exits with 0
    PrintsInProcess,      // real-time: a line to stderr in its 100th block, past write()
    SleepsBySystemCall,   // real-time: a short sleep through syscall() in every block
    DeepStack,            // real-time: 2 MiB of stack for every block
    EmptyEditorRect,      // editor: announces an editor that has no rectangle to give
    StartsDaemon,         // any check: starts a process that leaves its group and lives on; it
                          // writes its number to the file TOY_DAEMON_PID_FILE names
    CannotOverwrite,      // no fault: a plug-in of the interface's first kind, which only
                          // accumulates; its overwriting entry does nothing, as the base's does
};

constexpr Fault fault = Fault::TOY_FAULT;

namespace {
constexpr std::int32_t QueueSize = 64;
constexpr std::size_t Pool = 16;
// State shared by all instances: only faulty builds keep any, the clean one must stay safe on
// many threads.
constexpr bool TracksInstances = fault == Fault::StackedClose || fault == Fault::TooFewInstances;
int instancesMade = 0;
std::vector<void*> openInstances;
float sharedScratch[2][8192];
char* volatile lastTables = nullptr;

struct QueuedNote {
    std::int32_t offset;
    bool on;
};
} // namespace

class ToyGate : public EffectBaseExt {
public:
    explicit ToyGate(HostCallback callback) : EffectBaseExt(callback, 2, 2) {
        setInputCount(2);
        setOutputCount(2);
        markOverwriting(fault != Fault::CannotOverwrite);
        assignUniqueId(std::int32_t(fourCharCode("Toyg")));
        if constexpr (fault == Fault::CreationNoise) noiseState = std::uint32_t(instancesMade++);
        if constexpr (TracksInstances) openInstances.push_back(this);
        if constexpr (fault == Fault::EmptyEditorRect)
            attachEditor(placeAligned<EditorInterface>(this));
        if constexpr (fault == Fault::LeaksPerInstance) {
            lastTables = new char[16384]; // the previous instance's tables are lost here
            std::memset(lastTables, 1, 16384);
        }
    }

    ~ToyGate() override {
        if constexpr (fault == Fault::StackedClose)
            if (openInstances.back() != this) std::abort();
        if constexpr (TracksInstances)
            openInstances.erase(std::find(openInstances.begin(), openInstances.end(), this));
    }

    // --- parameters: 0 is the level; 1 is only stored and shown, a second one to list ---
    void setParameterValue(std::int32_t index, float value) override {
        if (index < 0 || index > 1) return;
        if constexpr (fault == Fault::TableParameter) {
            static const std::vector<float> curve(101, 1.0f);
            value = value * curve.at(std::size_t(value * 100.0f));
        }
        if constexpr (fault == Fault::RoundedParameter)
            value = std::round(value * 1000.0f) / 1000.0f;
        values[currentProgramIndex][index] = value;
    }
    float getParameterValue(std::int32_t index) override {
        return index < 0 || index > 1 ? 0.0f : values[currentProgramIndex][index];
    }
    void parameterNameText(std::int32_t index, char* text) override {
        copyText(text, ShortTextSize, index == 0 ? "Level" : index == 1 ? "Smooth" : "");
    }
    void parameterValueText(std::int32_t index, char* text) override {
        double value = getParameterValue(index);
        if constexpr (fault == Fault::LongValueText)
            std::sprintf(text, "%.3f", value);
        else
            std::snprintf(text, ShortTextSize, "%.3f", value);
    }

    // --- programs ---
    void renameCurrentProgram(char* name) override { names[currentProgramIndex] = name; }
    void currentProgramName(char* text) override {
        if constexpr (fault == Fault::LongProgramName)
            std::strcpy(text, names[currentProgramIndex].c_str());
        else
            copyText(text, 64, names[currentProgramIndex].c_str());
    }
    bool describeParameter(std::int32_t, void* info) override {
        if constexpr (fault != Fault::NullParamInfo) return false;
        std::memset(info, 0, 16);
        return true;
    }

    // --- events and processing ---
    void onResume() override {
        if constexpr (fault == Fault::RoundingMode) std::fesetround(FE_TOWARDZERO);
        askForEvents(1);
    }
    std::int32_t answerCapability(char* name) override {
        return std::strcmp(name, "receiveZubEvents") == 0 ? 1 : -1;
    }
    std::int32_t acceptEvents(EventBlock* block) override {
        queued = 0;
        MidiEventRecord** records = block->eventPointers;
        for (std::int32_t i = 0; i < block->eventCount && queued < QueueSize; ++i) {
            const MidiEventRecord& event = *records[i];
            int kind = event.midiBytes[0] & 0xF0;
            if (event.kind != EventKindMidi || (kind != 0x80 && kind != 0x90)) continue;
            if (event.frameOffset < 0 || event.frameOffset >= blockFrames) continue;
            queue[queued++] = {event.frameOffset, kind == 0x90 && event.midiBytes[2] != 0};
        }
        return 1;
    }
    void processAccumulating(float** in, float** out, std::int32_t frames) override {
        render(in, out, frames, fault != Fault::AccumulateOverwrites);
    }
    void processOverwriting(float** in, float** out, std::int32_t frames) override {
        if constexpr (fault != Fault::CannotOverwrite) render(in, out, frames, false);
    }

private:
    // What the faulty builds do with each block besides rendering it; the result lives as long
    // as the block's rendering.
    auto extraBlockWork(std::int32_t frames) {
        static AudioLock lock;
        if constexpr (fault == Fault::AllocatesInProcess)
            return std::vector<double>(std::size_t(std::max(frames, 1)));
        else if constexpr (fault == Fault::LocksInProcess)
            return std::lock_guard<AudioLock>(lock);
        else if constexpr (fault == Fault::SlowBlocks) {
            if (++blocksRendered % 1000 == 0) {
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
            return 0;
        } else
            return 0;
    }

    void render(float** in, float** out, std::int32_t frames, bool accumulate) {
        misbehave();
        if constexpr (fault == Fault::LateRoundingMode)
            if (++processingCalls == 41) std::fesetround(FE_TOWARDZERO);
        [[maybe_unused]] auto blockWork = extraBlockWork(frames);
        std::int32_t done = 0;
        for (std::int32_t i = 0; i < queued; ++i) {
            std::int32_t offset = fault == Fault::NotesAtBlockStart ? 0 : queue[i].offset;
            if constexpr (fault != Fault::EventOverrun) offset = std::min(offset, frames);
            renderSpan(in, out, done, std::max(offset, done), accumulate);
            done = std::max(offset, done);
            open = queue[i].on;
        }
        queued = 0;
        std::int32_t end = fault == Fault::WritePastBlock ? frames + 1 : frames;
        renderSpan(in, out, done, std::max(end, done), accumulate);
    }

    // Lets another instance's block land in the shared scratch meanwhile. Windows' shortest real
    // sleep is a millisecond: a sleep of 50 us returns at once there.
    static void widenTheRace() {
#ifdef _WIN32
        Sleep(1);
#else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
#endif
    }

#ifndef _WIN32
    // A page of stack in each of `depth` nested calls, each touched, as a large local buffer
    // would be.
    static int deepScratch(int depth) {
        volatile char page[4096];
        page[0] = char(depth);
        int below = depth > 0 ? deepScratch(depth - 1) : 0;
        return below + page[0];
    }

    // A daemon as the usual double fork makes one: in a session of its own, its parent gone,
    // its descriptors closed. Returns once it has written its process number.
    static void startDaemon() {
        int ready[2];
        if (pipe(ready) != 0) return;
        if (fork() == 0) {
            setsid();
            if (fork() == 0) {
                if (const char* file = std::getenv("TOY_DAEMON_PID_FILE"))
                    if (FILE* out = std::fopen(file, "w")) {
                        std::fprintf(out, "%d\n", int(getpid()));
                        std::fclose(out);
                    }
                for (int fd = 0; fd < 1024; ++fd)
                    if (fd != ready[1]) close(fd);
                [[maybe_unused]] auto told = write(ready[1], "r", 1);
                close(ready[1]);
                while (true)
                    pause();
            }
            _exit(0);
        }
        char byte = 0;
        [[maybe_unused]] auto heard = read(ready[0], &byte, 1);
        close(ready[0]);
        close(ready[1]);
    }
#endif

    // What the faulty builds do to the process in place of their work.
    static void misbehave() {
        [[maybe_unused]] static int printedBlocks = 0;
        if constexpr (fault == Fault::ExitInProcess) std::exit(0);
#ifdef _WIN32
        if constexpr (fault == Fault::BlockInProcess)
            while (true)
                Sleep(INFINITE);
#else
        if constexpr (fault == Fault::BlockInProcess) {
            for (int stop : {SIGALRM, SIGTERM, SIGINT, SIGHUP})
                std::signal(stop, SIG_IGN);
            fork(); // the helper holds the host's output open for as long as it lives
            while (true)
                pause();
        }
        if constexpr (fault == Fault::PrintsInProcess)
            if (++printedBlocks == 100) std::fprintf(stderr, "toy gate: block 100\n");
        if constexpr (fault == Fault::SleepsBySystemCall) {
            timespec nap{0, 1000};
            syscall(SYS_nanosleep, &nap, nullptr);
        }
        if constexpr (fault == Fault::DeepStack) deepScratch(512);
        if constexpr (fault == Fault::StartsDaemon) {
            static bool started = false;
            if (!started) startDaemon();
            started = true;
        }
        if constexpr (fault == Fault::ForgesReport) {
            std::signal(SIGPIPE, SIG_IGN); // a descriptor whose reader is gone must not end it
            for (int fd = 0; fd < 1024; ++fd)
                [[maybe_unused]] auto written = write(fd, "done\n", 5);
            std::exit(0);
        }
#endif
    }

    // Frames from..to of both channels: the input times the smoothed level.
    void renderSpan(float** in, float** out, std::int32_t from, std::int32_t to, bool accumulate) {
        const float* source[2] = {in[0], in[1]};
        if constexpr (fault == Fault::SharedScratch || fault == Fault::BriefSharedScratch) {
            for (int c = 0; c < 2; ++c)
                std::copy(in[c] + from, in[c] + to, sharedScratch[c] + from);
            if constexpr (fault == Fault::SharedScratch) widenTheRace();
            source[0] = sharedScratch[0];
            source[1] = sharedScratch[1];
        }
        double coefficient = smoothing();
        for (std::int32_t i = from; i < to; ++i) {
            double target = open ? usableLevel() : 0.0;
            level += (target - level) * coefficient;
            for (int c = 0; c < 2; ++c) {
                double sample = double(source[c][i]) * level + extra(c, source[c][i]);
                if constexpr (fault == Fault::ReadsPastOutput)
                    if (i > 0) sample = 0.5 * (sample + double(source[c][i - 1]) * level);
                out[c][i] = float(accumulate ? double(out[c][i]) + sample : sample);
                if constexpr (fault == Fault::ScribblesOnInput) in[c][i] *= 0.5f;
            }
        }
    }

    // The level parameter as the engine can use it: values outside 0..1 and NaN are stored as
    // given but never reach the smoothing state, which would keep them.
    double usableLevel() const {
        double value = values[currentProgramIndex][0];
        return value >= 0.0 ? std::min(value, 1.0) : 0.0;
    }

    // Level changes glide over about 10 ms; rates no host should send give no glide.
    double smoothing() const {
        if constexpr (fault == Fault::RateSmoothing) return 100.0 / sampleRateHz;
        return sampleRateHz > 100.0f ? 100.0 / sampleRateHz : 1.0;
    }

    // What the faulty builds add to each sample; nothing in the clean one.
    double extra(int channel, float input) {
        if constexpr (fault == Fault::FeedbackFilter) {
            feedback[channel] = 0.5 * feedback[channel] + 0.001 * input;
            return feedback[channel];
        }
        if constexpr (fault == Fault::DenormalTail) {
            tail = tail == 0.0 ? 1.0e-30 : tail * 0.5;
            return tail;
        }
        if constexpr (fault == Fault::CreationNoise) {
            noiseState = noiseState * 1664525u + 1013904223u;
            return double(noiseState >> 8) * 1.0e-12;
        }
        return 0.0;
    }

    float values[2][2] = {{1.0f, 0.5f}, {0.5f, 0.5f}};
    std::string names[2] = {"Open", "Half"};
    QueuedNote queue[QueueSize] = {};
    std::int32_t queued{0};
    bool open{false};
    double level{0.0};
    double feedback[2] = {0.0, 0.0};
    double tail{0.0};
    std::uint32_t noiseState{0};
    std::uint64_t blocksRendered{0};
    std::uint64_t processingCalls{0};
};

#ifdef _WIN32
// Exported as "main" through the module definition file.
extern "C" PluginRecord* toyEntry(HostCallback callback);
#else
extern "C" __attribute__((visibility("default"))) PluginRecord*
toyEntry(HostCallback callback) asm("main");
#endif

extern "C" PluginRecord* toyEntry(HostCallback callback) {
    if (fault == Fault::TooFewInstances && openInstances.size() >= Pool) return nullptr;
    return createPlugin<ToyGate>(callback);
}
