#pragma once

// The first layer of every plug-in: the record handed to the host, the dispatcher for opcodes 0
// to 24, the host requests of that layer and the value formatters. Every operation has a default,
// so a plug-in overrides only what it needs; only processAccumulating must be provided.

#include "EditorInterface.h"
#include "PluginRecord.h"

#include <cstdint>

class EffectBase {
public:
    EffectBase(HostCallback callback, std::int32_t programCount, std::int32_t paramCount);
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;
    virtual ~EffectBase();

    // --- parameters and processing ---
    virtual void setParameterValue(std::int32_t, float) {}
    virtual float getParameterValue(std::int32_t) { return 0.0f; }
    // Applies a change made in the editor, then reports it to the host as automation.
    virtual void setParameterFromEditor(std::int32_t index, float value);
    virtual void processAccumulating(float** inputs, float** outputs, std::int32_t frames) = 0;
    virtual void processOverwriting(float**, float**, std::int32_t) {}

    // --- dispatcher ---
    virtual std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt);
    virtual void onOpen() {}
    virtual void onClose() {}

    // --- programs and texts ---
    virtual std::int32_t getCurrentProgram() { return currentProgramIndex; }
    virtual void selectProgram(std::int32_t program) { currentProgramIndex = program; }
    virtual void renameCurrentProgram(char* name) { name[0] = '\0'; }
    virtual void currentProgramName(char* buffer) { buffer[0] = '\0'; }
    virtual void parameterLabelText(std::int32_t, char* buffer) { buffer[0] = '\0'; }
    virtual void parameterValueText(std::int32_t, char* buffer) { buffer[0] = '\0'; }
    virtual void parameterNameText(std::int32_t, char* buffer) { buffer[0] = '\0'; }
    virtual float getMeterLevel() { return 0.0f; }
    virtual std::int32_t getStateBlock(void**, bool) { return 0; }
    virtual std::int32_t setStateBlock(void*, std::int32_t, bool) { return 0; }

    // --- host settings ---
    virtual void changeSampleRate(float rate) { sampleRateHz = rate; }
    virtual void changeBlockSize(std::int32_t frames) { blockFrames = frames; }
    virtual void onSuspend() {}
    virtual void onResume() {}

    // --- record setup ---
    virtual void assignUniqueId(std::int32_t id) { record.pluginId = id; }
    virtual void setInputCount(std::int32_t count) { record.inputCount = count; }
    virtual void setOutputCount(std::int32_t count) { record.outputCount = count; }
    virtual void markHasMeter(bool on) { setFlag(FlagMeter, on); }
    virtual void markHasClipLight(bool on) { setFlag(FlagClipLight, on); }
    virtual void markMonoCapable(bool on) { setFlag(FlagMonoCapable, on); }
    virtual void markOverwriting(bool on) { setFlag(FlagOverwriting, on); }
    virtual void markStateAsBlock(bool on) { setFlag(FlagStateBlock, on); }
    virtual void setRealtimeCost(std::int32_t cost) { record.realtimeCost = cost; }
    virtual void setOfflineCost(std::int32_t cost) { record.offlineCost = cost; }
    virtual void setLatencySamples(std::int32_t samples) { record.latencySamples = samples; }
    virtual float currentSampleRate() { return sampleRateHz; }
    virtual std::int32_t currentBlockSize() { return blockFrames; }

    // --- host requests ---
    virtual std::int32_t askHostVersion();
    virtual std::int32_t askHostCurrentId();
    virtual void giveHostIdle();
    virtual bool isInputPinConnected(std::int32_t index);
    virtual bool isOutputPinConnected(std::int32_t index);

    // --- value formatters: 8 characters and a terminator ---
    virtual void formatDecibels(float value, char* text);
    virtual void formatHertz(float samples, char* text);
    virtual void formatMilliseconds(float samples, char* text);
    virtual void formatFloat(float value, char* text);
    virtual void formatInteger(std::int32_t value, char* text);

    // Stores the editor and keeps FlagHasEditor in step with it. The instance owns the editor
    // from then on: it must have been made with placeAligned.
    void attachEditor(EditorInterface* editor);
    EditorInterface* getEditor() const { return editorRef; }

    PluginRecord* pluginRecord() { return &record; }
    static EffectBase* fromRecord(PluginRecord* record) {
        return static_cast<EffectBase*>(record->ownerObject);
    }

protected:
    // One host request with the instance's own record; 0 when there is no host to ask.
    std::intptr_t request(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                          void* ptr = nullptr, float opt = 0.0f);
    void setFlag(std::uint32_t flag, bool on);
    bool hasFlag(std::uint32_t flag) const { return (record.flagBits & flag) != 0; }

    float sampleRateHz{44100.0f};
    EditorInterface* editorRef{nullptr};
    HostCallback hostCallback;
    std::int32_t programCount;
    std::int32_t paramCount;
    std::int32_t currentProgramIndex{0};
    std::int32_t blockFrames{1024};
    PluginRecord record;
};
