/*
 * Declares the second dispatcher layer as a subclass of EffectBase, with one hook per opcode and
 * one method per host request. The hooks have inline defaults that answer 0, false, null or a
 * fixed number, so an empty subclass answers every opcode in its range. The host requests are
 * defined out of line and share the private requestFlag and requestNumber helpers. The flag
 * setters write bits of the same PluginRecord the first layer owns, and getPluginKind reads one of
 * them back.
 */
#pragma once

// The second layer: opcodes 25 to 68 (events, pins, identity texts, capabilities, offline work,
// MIDI programs) with their defaults and the rest of the host requests. Everything else goes to
// the EffectBase layer.

#include "EffectBase.h"
#include "EventBlock.h"
#include "PinInfo.h"

class EffectBaseExt : public EffectBase {
public:
    using EffectBase::EffectBase;

    // A subclass that overrides dispatch again must call this version for the opcodes it does not
    // handle, or those hooks are never reached.
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt) override;

    // --- editor and events ---
    virtual EditorInterface* getEditorInterface() { return editorRef; }
    virtual std::int32_t askForEvents(std::int32_t filter);
    virtual void* askTimeInfo(std::int32_t filter);
    virtual std::int32_t askTempoAt(std::int32_t position);
    // eventPointers runs to eventCount entries, past the two it declares. A host may put null
    // entries, other event kinds or a changed count in the block, so each entry needs checking
    // before use.
    virtual std::int32_t acceptEvents(EventBlock*) { return 0; }

    // --- parameters and programs ---
    virtual std::int32_t askAutomatableCount();
    virtual std::int32_t askParameterQuantization();
    // Every index counts as automatable by default, so OpCanAutomate answers 1.
    virtual bool isParameterAutomatable(std::int32_t) { return true; }
    virtual bool parameterFromText(std::int32_t, char*) { return false; }
    virtual float channelParameterValue(std::int32_t, std::int32_t) { return 0.0f; }
    virtual std::int32_t getProgramCategoryCount() { return 1; }
    // The first argument comes from the call's value and the second from its index. The buffer is
    // non-null and the host sizes it to ProgramNameBytes.
    virtual bool programNameAt(std::int32_t, std::int32_t, char*) { return false; }
    virtual bool copyCurrentProgramTo(std::int32_t) { return false; }

    // --- host notifications and queries ---
    virtual bool tellIoChanged();
    virtual bool tellNeedIdle();
    virtual bool askResizeWindow(std::int32_t width, std::int32_t height);
    virtual float refreshSampleRate();
    virtual std::int32_t refreshBlockSize();
    virtual std::int32_t askInputLatency();
    virtual std::int32_t askOutputLatency();
    virtual PluginRecord* askPreviousPlugin(std::int32_t pin);
    virtual PluginRecord* askNextPlugin(std::int32_t pin);

    // --- pins and kind ---
    virtual void onInputPinChanged(std::int32_t, bool) {}
    virtual void onOutputPinChanged(std::int32_t, bool) {}
    virtual bool describeInputPin(std::int32_t, PinInfo*) { return false; }
    virtual bool describeOutputPin(std::int32_t, PinInfo*) { return false; }
    // Answers 2 once markInstrument(true) has set FlagInstrument in the record, and 0 otherwise.
    virtual std::int32_t getPluginKind() { return hasFlag(FlagInstrument) ? 2 : 0; }
    virtual std::int32_t askWillOverwrite();
    virtual std::int32_t askProcessLevel();
    virtual std::int32_t askAutomationState();
    virtual void markAsync(bool on) { setFlag(FlagAsync, on); }
    virtual void markExternalBuffer(bool on) { setFlag(FlagExternalBuffer, on); }
    virtual std::int32_t getRenderPosition() { return 0; }
    // The dispatcher hands this address back as its answer, so null answers 0.
    virtual float* getRenderBuffer() { return nullptr; }

    // --- offline processing ---
    virtual bool askOfflineRead(void* task, std::int32_t option, bool readSource);
    virtual bool askOfflineWrite(void* task, std::int32_t option);
    virtual bool askOfflineStart(void* files, std::int32_t count, std::int32_t newCount);
    virtual bool askOfflinePass();
    virtual bool askOfflineMetaPass();
    // The bool is the call's index tested against zero.
    virtual bool onOfflineNotice(void*, std::int32_t, bool) { return false; }
    virtual bool onOfflinePrepare(void*, std::int32_t) { return false; }
    virtual bool onOfflineRun(void*, std::int32_t) { return false; }
    virtual std::int32_t getOfflinePassCount() { return 0; }
    virtual std::int32_t getOfflineMetaPassCount() { return 0; }

    // --- host identity and environment ---
    virtual void tellOutputSampleRate(float rate);
    virtual bool askSpeakerLayout(void* input, void* output);
    virtual bool askHostVendorName(char* buffer);
    virtual bool askHostProductName(char* buffer);
    virtual std::int32_t askHostVendorVersion();
    virtual std::int32_t askHostVendorCall(std::int32_t index, std::intptr_t value, void* ptr,
                                           float opt);
    virtual bool askHostCapability(char* text);
    virtual void markInstrument(bool on) { setFlag(FlagInstrument, on); }
    virtual void markNoTail(bool on) { setFlag(FlagNoTail, on); }
    virtual std::int32_t askHostLanguage();
    virtual void* askOpenWindow(void* description);
    virtual bool askCloseWindow(void* description);
    virtual void* askDirectory();
    virtual bool tellDisplayChanged();

    // --- plug-in identity and settings ---
    virtual bool processVariableBlock(void*) { return false; }
    virtual bool setSpeakerLayout(void*, void*) { return false; }
    // Writes both fields directly, so overrides of changeBlockSize and changeSampleRate do not run
    // for this opcode.
    virtual void changeBlockSizeAndRate(std::int32_t frames, float rate) {
        blockFrames = frames;
        sampleRateHz = rate;
    }
    virtual bool setBypassed(bool) { return false; }
    // The identity text hooks receive a non-null buffer that the host sizes to IdentityTextBytes,
    // 64 bytes with the terminator.
    virtual bool effectNameText(char*) { return false; }
    virtual bool errorMessageText(char*) { return false; }
    virtual bool vendorNameText(char*) { return false; }
    virtual bool productNameText(char*) { return false; }
    virtual std::int32_t vendorVersionNumber() { return 0; }
    virtual std::intptr_t vendorCall(std::int32_t, std::intptr_t, void*, float) { return 0; }
    // Receives the caller's non-null capability text, and the number returned becomes the
    // dispatcher's answer unchanged.
    virtual std::int32_t answerCapability(char*) { return 0; }
    virtual std::intptr_t getIconHandle() { return 0; }
    virtual bool setViewOrigin(std::int32_t, std::int32_t) { return false; }
    virtual std::int32_t getTailLength() { return 0; }
    virtual std::int32_t onHostIdle() { return 0; }
    virtual bool describeParameter(std::int32_t, void*) { return false; }
    virtual bool wantsKeyEvents() { return false; }
    // Returned unchanged as the answer to OpInterfaceLevel.
    virtual std::int32_t getInterfaceLevel() { return 2200; }

    // --- MIDI programs ---
    virtual std::int32_t getMidiPatchName(std::int32_t, void*) { return 0; }
    // Answers -1 by default, unlike the other MIDI patch hooks, which answer 0 or false.
    virtual std::int32_t getCurrentMidiPatch(std::int32_t, void*) { return -1; }
    virtual std::int32_t getMidiPatchCategory(std::int32_t, void*) { return 0; }
    virtual bool midiPatchesChanged(std::int32_t) { return false; }
    virtual bool getMidiNoteName(std::int32_t, void*) { return false; }
    virtual bool beginProgramLoad() { return false; }
    virtual bool endProgramLoad() { return false; }

    // --- edit gestures and file selection ---
    virtual bool tellEditBegins(std::int32_t index);
    virtual bool tellEditEnds(std::int32_t index);
    virtual bool askFileSelector(void* selector);

private:
    // Any nonzero answer is true; 0, which is also the answer when there is no host, is false.
    bool requestFlag(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
        return request(opcode, index, value, ptr, opt) != 0;
    }
    // Sends only value, with index 0, and narrows the answer to 32 bits, so an answer wider than
    // that loses its high bits.
    std::int32_t requestNumber(std::int32_t opcode, std::intptr_t value = 0) {
        return std::int32_t(request(opcode, 0, value));
    }
    // Private: only dispatch reaches it, after the range and pointer checks.
    std::intptr_t keyOpcode(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                            float opt);
};
