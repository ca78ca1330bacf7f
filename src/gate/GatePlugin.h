#pragma once

// The MIDI-controlled stereo gate as the host sees it: seven parameters, a bank of eight
// programs, identity texts, and the note queue that each block's events fill and its processing
// call empties. Parameter values are kept as the host sets them; the engine takes its copies.

#include "EffectBaseExt.h"
#include "GateEngine.h"
#include "GateProgram.h"
#include "NoteEvent.h"

#include <array>

class GatePlugin : public EffectBaseExt {
public:
    static constexpr std::int32_t ProgramCount = 8;
    static constexpr std::int32_t QueueCapacity = 256;

    explicit GatePlugin(HostCallback callback);

    // --- parameters ---
    void setParameterValue(std::int32_t index, float value) override;
    float getParameterValue(std::int32_t index) override;
    void parameterNameText(std::int32_t index, char* buffer) override;
    void parameterLabelText(std::int32_t index, char* buffer) override;
    void parameterValueText(std::int32_t index, char* buffer) override;

    // --- programs ---
    void selectProgram(std::int32_t program) override;
    void renameCurrentProgram(char* name) override;
    void currentProgramName(char* buffer) override;
    bool programNameAt(std::int32_t category, std::int32_t program, char* buffer) override;
    bool copyCurrentProgramTo(std::int32_t program) override;

    // --- identity, capabilities and pins ---
    bool effectNameText(char* buffer) override;
    bool vendorNameText(char* buffer) override;
    bool productNameText(char* buffer) override;
    std::int32_t vendorVersionNumber() override { return 1; }
    std::int32_t answerCapability(char* text) override;
    bool describeInputPin(std::int32_t pin, PinInfo* info) override;
    bool describeOutputPin(std::int32_t pin, PinInfo* info) override;

    // --- host settings ---
    void changeSampleRate(float rate) override;
    void changeBlockSizeAndRate(std::int32_t frames, float rate) override;
    void onResume() override;
    std::int32_t onHostIdle() override { return 1; }

    // --- events and processing ---
    std::int32_t acceptEvents(EventBlock* block) override;
    // Queues a note-off (status 0x8n) or else a note-on at `offset` frames into the next
    // processing call, as the event intake queues each note it keeps; the queue must not be
    // full. The processing call empties the queue.
    void queueNote(std::int32_t offset, std::uint8_t status, std::uint8_t note,
                   std::uint8_t velocity) {
        noteQueue[std::size_t(queueCount++)] = {offset, signedByte(note),
                                                (status & 0xF0) == 0x80 ? std::int16_t(0)
                                                                        : signedByte(velocity)};
    }
    bool queueFull() const { return queueCount == QueueCapacity; }
    void processAccumulating(float** inputs, float** outputs, std::int32_t frames) override;
    void processOverwriting(float** inputs, float** outputs, std::int32_t frames) override;

private:
    // A MIDI data byte read as a signed byte, the way the queue stores notes and velocities.
    static std::int16_t signedByte(std::uint8_t byte) {
        return std::int16_t(byte >= 0x80 ? byte - 0x100 : byte);
    }
    void resetEngine();
    GateProgram& currentProgram() { return programs[std::size_t(currentProgramIndex)]; }
    bool describePin(std::int32_t pin, PinInfo* info);
    void process(float** inputs, float** outputs, std::int32_t frames, bool accumulate);

    std::array<GateProgram, ProgramCount> programs;
    std::array<NoteEvent, QueueCapacity> noteQueue{};
    std::int32_t queueCount{0};
    GateEngine engine;
};
