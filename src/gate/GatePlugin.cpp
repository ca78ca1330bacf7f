#include "GatePlugin.h"

#include "CapabilityNames.h"
#include "Conversions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::int32_t PinCount = 2;
// Both pins are stereo halves of one bus: bits 0 and 1.
constexpr std::int32_t PinFlags = 3;

constexpr bool isProgramIndex(std::int32_t program) {
    return program >= 0 && program < GatePlugin::ProgramCount;
}

// The identity texts are fixed and short; they are written whole.
template <std::size_t Size> bool writeFixedText(char* buffer, const char (&text)[Size]) {
    std::memcpy(buffer, text, Size);
    return true;
}

} // namespace

GatePlugin::GatePlugin(HostCallback callback) : EffectBaseExt(callback, ProgramCount, ParamCount) {
    setInputCount(2);
    setOutputCount(2);
    markOverwriting(true);
    markMonoCapable(true);
    assignUniqueId(std::int32_t(fourCharCode("qLmw")));
    resetEngine();
    selectProgram(0);
}

// The engine's reset values are its members' initial values; the rate then sets its bounds.
void GatePlugin::resetEngine() {
    engine = GateEngine{};
    queueCount = 0;
    changeSampleRate(currentSampleRate());
}

// --- parameters ---

void GatePlugin::setParameterValue(std::int32_t index, float value) {
    if (!isParameterIndex(index)) return;
    currentProgram().parameter(index).value = value;
    if (editorRef) editorRef->requestRefresh();
    engine.applyParameter(index, value);
}

float GatePlugin::getParameterValue(std::int32_t index) {
    return isParameterIndex(index) ? currentProgram().parameter(index).value : 0.0f;
}

void GatePlugin::parameterNameText(std::int32_t index, char* buffer) {
    if (isParameterIndex(index))
        copyText(buffer, ShortTextSize, currentProgram().parameter(index).name);
}

void GatePlugin::parameterLabelText(std::int32_t index, char* buffer) {
    if (isParameterIndex(index))
        copyText(buffer, ShortTextSize, currentProgram().parameter(index).label);
}

// Attack in milliseconds, hold and release in seconds, the modulation amounts on a 0 to 127
// scale; values outside 0..1 are shown scaled as they are, cut to the host's 8 characters.
void GatePlugin::parameterValueText(std::int32_t index, char* buffer) {
    if (!isParameterIndex(index)) return;
    double value = getParameterValue(index);
    switch (index) {
    case ParamAttack: std::snprintf(buffer, ShortTextSize, "%3.1f", value * 0.5 * 1000.0); break;
    case ParamHold:
    case ParamRelease: std::snprintf(buffer, ShortTextSize, "%1.3f", value * 3.0); break;
    case ParamHoldMode: copyText(buffer, ShortTextSize, value >= 0.5 ? " ON" : "OFF"); break;
    default: std::snprintf(buffer, ShortTextSize, "%3d", int(truncateToInt32(value * 127.0)));
    }
}

// --- programs ---

void GatePlugin::selectProgram(std::int32_t program) {
    currentProgramIndex = program;
    for (std::int32_t index = 0; index < ParamCount; ++index)
        setParameterValue(index, currentProgram().parameter(index).value);
}

void GatePlugin::renameCurrentProgram(char* name) { currentProgram().rename(name); }

// A program named exactly "Init" shows its number, so a bank of fresh programs reads apart.
void GatePlugin::currentProgramName(char* buffer) {
    const char* name = currentProgram().name();
    if (std::strcmp(name, "Init") == 0)
        std::snprintf(buffer, GateProgram::NameSize, "%s %d", name, int(currentProgramIndex + 1));
    else
        copyText(buffer, GateProgram::NameSize, name);
}

bool GatePlugin::programNameAt(std::int32_t, std::int32_t program, char* buffer) {
    if (!isProgramIndex(program)) return false;
    copyText(buffer, GateProgram::NameSize, programs[std::size_t(program)].name());
    return true;
}

bool GatePlugin::copyCurrentProgramTo(std::int32_t program) {
    if (!isProgramIndex(program)) return false;
    programs[std::size_t(program)] = currentProgram();
    return true;
}

// --- identity, capabilities and pins ---

bool GatePlugin::effectNameText(char* buffer) { return writeFixedText(buffer, "QX-7"); }

bool GatePlugin::vendorNameText(char* buffer) { return writeFixedText(buffer, "Korvane"); }

bool GatePlugin::productNameText(char* buffer) {
    return writeFixedText(buffer, "QX-7 ZUB Tessaly");
}

// The gate takes note events; it answers a definite no to everything else.
std::int32_t GatePlugin::answerCapability(char* text) {
    bool takesEvents = std::strcmp(text, CapabilityNames[CapReceiveEvents]) == 0 ||
                       std::strcmp(text, CapabilityNames[CapReceiveMidiEvent]) == 0;
    return takesEvents ? 1 : -1;
}

bool GatePlugin::describeInputPin(std::int32_t pin, PinInfo* info) {
    return describePin(pin, info);
}

bool GatePlugin::describeOutputPin(std::int32_t pin, PinInfo* info) {
    return describePin(pin, info);
}

bool GatePlugin::describePin(std::int32_t pin, PinInfo* info) {
    if (pin < 0 || pin >= PinCount) return false;
    std::snprintf(info->label, PinLabelSize, "QX-7 %1d", int(pin + 1));
    info->flags = PinFlags;
    return true;
}

// --- host settings ---

void GatePlugin::changeSampleRate(float rate) {
    EffectBaseExt::changeSampleRate(rate);
    engine.changeSampleRate(rate);
}

// A rate given with the block size is a rate like any other: every length follows it.
void GatePlugin::changeBlockSizeAndRate(std::int32_t frames, float rate) {
    EffectBaseExt::changeBlockSizeAndRate(frames, rate);
    engine.changeSampleRate(rate);
}

void GatePlugin::onResume() { askForEvents(1); }

// --- events and processing ---

// Keeps the block's note-ons and note-offs (any channel) whose offsets lie within the announced
// block size, in the host's order, up to the queue's capacity. A status byte below 0x80 passes
// as well; its second data byte is taken as the velocity.
std::int32_t GatePlugin::acceptEvents(EventBlock* block) {
    queueCount = 0;
    MidiEventRecord* const* events = block->eventPointers;
    for (std::int32_t i = 0; i < block->eventCount && !queueFull(); ++i) {
        const MidiEventRecord* event = events[i];
        if (event == nullptr || event->kind != EventKindMidi) continue;
        if ((event->midiBytes[0] & 0xF0) >= 0xA0) continue;
        if (event->frameOffset < 0 || event->frameOffset >= blockFrames) continue;
        queueNote(event->frameOffset, event->midiBytes[0], event->midiBytes[1],
                  event->midiBytes[2]);
    }
    return 1;
}

void GatePlugin::processAccumulating(float** inputs, float** outputs, std::int32_t frames) {
    process(inputs, outputs, frames, true);
}

void GatePlugin::processOverwriting(float** inputs, float** outputs, std::int32_t frames) {
    process(inputs, outputs, frames, false);
}

// A block without usable buffers is not processed, and its notes wait for the next one.
void GatePlugin::process(float** inputs, float** outputs, std::int32_t frames, bool accumulate) {
    if (frames < 0 || inputs == nullptr || outputs == nullptr) return;
    StereoSpan span{{inputs[0], inputs[1]}, {outputs[0], outputs[1]}};
    if (!span.in[0] || !span.in[1] || !span.out[0] || !span.out[1]) return;
    engine.renderBlock(span, noteQueue.data(), queueCount, frames, accumulate);
    queueCount = 0;
}
