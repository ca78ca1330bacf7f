/*
 * Routes the host's dispatcher calls from OpEvents to OpLast to the EffectBaseExt hooks, and sends
 * this layer's host requests. dispatch hands every other opcode to EffectBase::dispatch and
 * answers 0 for a null ptr on the opcodes that read or write through it. It then unpacks index,
 * value, ptr and opt into each hook's own arguments. The three editor key opcodes go through
 * keyOpcode to the attached editor. Each host request wraps request, turning its answer into a
 * bool, a 32-bit number or an address, so without a host every one answers 0, false or null.
 */
#include "EffectBaseExt.h"

#include "Conversions.h"
#include "Opcodes.h"

namespace {

// Opcodes of this layer that read or write through ptr; a null ptr makes them answer 0.
bool needsPointer(std::int32_t opcode) {
    // Listing an opcode here makes a null ptr answer 0 before its hook runs. OpParamInfo,
    // OpVendorCall, the offline opcodes and the MIDI patch opcodes are not listed, so their hooks
    // can receive a null ptr.
    switch (opcode) {
    case OpEvents:
    case OpParamFromText:
    case OpProgramNameAt:
    case OpInputInfo:
    case OpOutputInfo:
    case OpEffectName:
    case OpErrorText:
    case OpVendorName:
    case OpProductName:
    case OpCapability: return true;
    default: return false;
    }
}

} // namespace

std::intptr_t EffectBaseExt::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                      void* ptr, float opt) {
    // Opcodes below OpEvents or above OpLast are answered by EffectBase::dispatch. This check must
    // stay ahead of the switch, or they would fall to its default and answer 0.
    if (opcode < OpEvents || opcode > OpLast)
        return EffectBase::dispatch(opcode, index, value, ptr, opt);
    // Runs before the casts, so a hook given text or a PinInfo never sees null for a listed
    // opcode.
    if (needsPointer(opcode) && ptr == nullptr) return 0;
    char* text = static_cast<char*>(ptr);
    // Decoded once for every case: flag is used only by OpOfflineNotify, and connected by the pin
    // and bypass opcodes. Any nonzero number counts, so a value of 2 turns bypass on just as 1
    // does.
    bool flag = index != 0;
    bool connected = value != 0;
    switch (opcode) {
    case OpEvents: return acceptEvents(static_cast<EventBlock*>(ptr));
    case OpCanAutomate: return isParameterAutomatable(index);
    case OpParamFromText: return parameterFromText(index, text);
    case OpCategoryCount: return getProgramCategoryCount();
    // value is narrowed to 32 bits and passed first, and index second, the reverse of their order
    // in the call.
    case OpProgramNameAt: return programNameAt(std::int32_t(value), index, text);
    case OpCopyProgram: return copyCurrentProgramTo(index);
    // Both pin notifications answer 1 whatever the override does, since these hooks return
    // nothing.
    case OpInputConnected: onInputPinChanged(index, connected); return 1;
    case OpOutputConnected: onOutputPinChanged(index, connected); return 1;
    case OpInputInfo: return describeInputPin(index, static_cast<PinInfo*>(ptr));
    case OpOutputInfo: return describeOutputPin(index, static_cast<PinInfo*>(ptr));
    case OpKind: return getPluginKind();
    case OpPosition: return getRenderPosition();
    // The buffer's address becomes the integer answer; a null buffer answers 0.
    case OpRenderBuffer: return reinterpret_cast<std::intptr_t>(getRenderBuffer());
    case OpOfflineNotify: return onOfflineNotice(ptr, std::int32_t(value), flag);
    case OpOfflinePrepare: return onOfflinePrepare(ptr, std::int32_t(value));
    case OpOfflineRun: return onOfflineRun(ptr, std::int32_t(value));
    case OpVariableBlock: return processVariableBlock(ptr);
    // value carries an address here and becomes the first pointer, with ptr the second.
    case OpSetSpeakers: return setSpeakerLayout(reinterpret_cast<void*>(value), ptr);
    // value is narrowed to 32 bits for the block size and opt carries the rate; the answer is
    // always 1.
    case OpSetBlockAndRate: changeBlockSizeAndRate(std::int32_t(value), opt); return 1;
    case OpSetBypass: return setBypassed(connected);
    case OpEffectName: return effectNameText(text);
    case OpErrorText: return errorMessageText(text);
    case OpVendorName: return vendorNameText(text);
    case OpProductName: return productNameText(text);
    case OpVendorVersion: return vendorVersionNumber();
    case OpVendorCall: return vendorCall(index, value, ptr, opt);
    case OpCapability: return answerCapability(text);
    case OpTailLength: return getTailLength();
    case OpIdle: return onHostIdle();
    case OpIcon: return getIconHandle();
    case OpViewPosition: return setViewOrigin(index, std::int32_t(value));
    case OpParamInfo: return describeParameter(index, ptr);
    case OpWantsKeys: return wantsKeyEvents() ? 0 : 1;
    case OpInterfaceLevel: return getInterfaceLevel();
    case OpEditorKeyDown:
    case OpEditorKeyUp:
    // The two key opcodes and the knob-mode opcode share one helper, because all of them need the
    // editor.
    case OpEditorKnobMode: return keyOpcode(opcode, index, value, opt);
    case OpMidiPatchName: return getMidiPatchName(index, ptr);
    case OpCurrentMidiPatch: return getCurrentMidiPatch(index, ptr);
    case OpMidiPatchCategory: return getMidiPatchCategory(index, ptr);
    case OpMidiPatchesChanged: return midiPatchesChanged(index);
    case OpMidiNoteName: return getMidiNoteName(index, ptr);
    case OpBeginProgramLoad: return beginProgramLoad();
    case OpEndProgramLoad: return endProgramLoad();
    // Opcodes inside the range that have no case here answer 0.
    default: return 0;
    }
}

// The key opcodes carry the character in index, the virtual key in value's low byte and the
// modifier bits in opt; the knob-mode opcode carries the mode in value.
std::intptr_t EffectBaseExt::keyOpcode(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       float opt) {
    // Without an attached editor all three opcodes answer 0 and nothing else runs.
    if (editorRef == nullptr) return 0;
    if (opcode == OpEditorKnobMode) return editorRef->setKnobBehaviour(std::int32_t(value));
    // Only the low byte survives in both fields. A value of 0x141 keeps the key 0x41, and an opt
    // of 3.0 gives modifier bits 3.
    KeyRecord key{index, std::uint8_t(value & 0xFF),
                  std::uint8_t(truncateToInt32(double(opt)) & 0xFF)};
    // Anything other than key-down is treated as key-up, which holds because only the two key
    // opcodes get past the knob-mode test.
    return opcode == OpEditorKeyDown ? editorRef->keyDown(key) : editorRef->keyUp(key);
}

// --- host requests ---

std::int32_t EffectBaseExt::askForEvents(std::int32_t filter) {
    // The filter travels in value; requestNumber always sends index 0.
    return requestNumber(ReqWantEvents, filter);
}
void* EffectBaseExt::askTimeInfo(std::int32_t filter) {
    // The host's answer is taken as an address in its own memory, null when it answers 0 or there
    // is no host.
    return reinterpret_cast<void*>(request(ReqTimeInfo, 0, filter));
}
std::int32_t EffectBaseExt::askTempoAt(std::int32_t position) {
    return requestNumber(ReqTempoAt, position);
}
std::int32_t EffectBaseExt::askAutomatableCount() { return requestNumber(ReqAutomatableCount); }
std::int32_t EffectBaseExt::askParameterQuantization() {
    return requestNumber(ReqParamQuantization);
}
bool EffectBaseExt::tellIoChanged() { return requestFlag(ReqIoChanged); }
bool EffectBaseExt::tellNeedIdle() { return requestFlag(ReqNeedIdle); }
bool EffectBaseExt::askResizeWindow(std::int32_t width, std::int32_t height) {
    return requestFlag(ReqResizeWindow, width, height);
}
// The host may answer by sending OpSetSampleRate or OpSetBlockSize first; the field tells.
float EffectBaseExt::refreshSampleRate() {
    // The answer is discarded. If the host sends no new rate first, this returns the previous one,
    // 44100 until something sets it.
    request(ReqSampleRate);
    return sampleRateHz;
}
std::int32_t EffectBaseExt::refreshBlockSize() {
    // Same pattern as the sample rate: the answer is ignored, and blockFrames, 1024 until set, is
    // returned.
    request(ReqBlockSize);
    return blockFrames;
}
std::int32_t EffectBaseExt::askInputLatency() { return requestNumber(ReqInputLatency); }
std::int32_t EffectBaseExt::askOutputLatency() { return requestNumber(ReqOutputLatency); }
PluginRecord* EffectBaseExt::askPreviousPlugin(std::int32_t) {
    return reinterpret_cast<PluginRecord*>(request(ReqPreviousPlugin));
}
PluginRecord* EffectBaseExt::askNextPlugin(std::int32_t) {
    return reinterpret_cast<PluginRecord*>(request(ReqNextPlugin));
}
std::int32_t EffectBaseExt::askWillOverwrite() { return requestNumber(ReqWillOverwrite); }
std::int32_t EffectBaseExt::askProcessLevel() { return requestNumber(ReqProcessLevel); }
std::int32_t EffectBaseExt::askAutomationState() { return requestNumber(ReqAutomationState); }
bool EffectBaseExt::askOfflineRead(void* task, std::int32_t option, bool readSource) {
    // readSource goes as index 1 or 0, the option as value and the task as ptr.
    return requestFlag(ReqOfflineRead, readSource ? 1 : 0, option, task);
}
bool EffectBaseExt::askOfflineWrite(void* task, std::int32_t option) {
    return requestFlag(ReqOfflineWrite, 0, option, task);
}
bool EffectBaseExt::askOfflineStart(void* files, std::int32_t count, std::int32_t newCount) {
    // newCount rides in index and count in value, with the files in ptr.
    return requestFlag(ReqOfflineStart, newCount, count, files);
}
bool EffectBaseExt::askOfflinePass() { return requestFlag(ReqOfflinePass); }
bool EffectBaseExt::askOfflineMetaPass() { return requestFlag(ReqOfflineMetaPass); }
void EffectBaseExt::tellOutputSampleRate(float rate) {
    // The rate crosses only in opt; index and value stay 0.
    request(ReqSetOutputRate, 0, 0, nullptr, rate);
}
bool EffectBaseExt::askSpeakerLayout(void* input, void* output) {
    // The input layout's address travels in value and the output's in ptr, matching the request
    // contract that marks value as an address.
    return requestFlag(ReqSpeakerLayout, 0, reinterpret_cast<std::intptr_t>(input), output);
}
bool EffectBaseExt::askHostVendorName(char* buffer) {
    // buffer must hold IdentityTextBytes, 64 bytes with the terminator, for the host's text.
    return requestFlag(ReqVendorName, 0, 0, buffer);
}
bool EffectBaseExt::askHostProductName(char* buffer) {
    return requestFlag(ReqProductName, 0, 0, buffer);
}
std::int32_t EffectBaseExt::askHostVendorVersion() { return requestNumber(ReqVendorVersion); }
std::int32_t EffectBaseExt::askHostVendorCall(std::int32_t index, std::intptr_t value, void* ptr,
                                              float opt) {
    // Unlike requestNumber, this passes all four arguments, but the answer is still narrowed to 32
    // bits.
    return std::int32_t(request(ReqVendorCall, index, value, ptr, opt));
}
bool EffectBaseExt::askHostCapability(char* text) { return requestFlag(ReqCapability, 0, 0, text); }
std::int32_t EffectBaseExt::askHostLanguage() { return requestNumber(ReqLanguage); }
void* EffectBaseExt::askOpenWindow(void* description) {
    // The host's answer is returned as a window address, null when it answers 0.
    return reinterpret_cast<void*>(request(ReqOpenWindow, 0, 0, description));
}
bool EffectBaseExt::askCloseWindow(void* description) {
    return requestFlag(ReqCloseWindow, 0, 0, description);
}
void* EffectBaseExt::askDirectory() { return reinterpret_cast<void*>(request(ReqDirectory)); }
bool EffectBaseExt::tellDisplayChanged() { return requestFlag(ReqUpdateDisplay); }
bool EffectBaseExt::tellEditBegins(std::int32_t index) { return requestFlag(ReqBeginEdit, index); }
bool EffectBaseExt::tellEditEnds(std::int32_t index) { return requestFlag(ReqEndEdit, index); }
bool EffectBaseExt::askFileSelector(void* selector) {
    // A null selector answers false without sending the request.
    return selector != nullptr && requestFlag(ReqOpenFileSelector, 0, 0, selector);
}
