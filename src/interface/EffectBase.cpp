/*
 * The constructor fills the host record with entry points and defaults, each entry point routes a
 * host call through ownerObject to one virtual method, and dispatch turns an opcode into a method
 * call. Requests go back through the stored host callback. The formatters write host value texts
 * of at most eight characters and a terminator.
 */
#include "EffectBase.h"

#include "Conversions.h"
#include "Opcodes.h"
#include "PluginFactory.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The record's entry points: each finds its instance through ownerObject and makes one virtual
// call, nothing more, so the processing path costs one indirection.
std::intptr_t TESSALY_CDECL dispatchEntry(PluginRecord* record, std::int32_t opcode,
                                          std::int32_t index, std::intptr_t value, void* ptr,
                                          float opt) {
    EffectBase* instance = EffectBase::fromRecord(record);
    std::intptr_t answer = instance->dispatch(opcode, index, value, ptr, opt);
    // OpClose is answered only after onClose has run inside dispatch; then the instance is
    // destroyed, and the record with it, since it is a member, so 1 is returned without reading
    // either again.
    if (opcode != OpClose) return answer;
    destroyPlugin(instance);
    return 1;
}

void TESSALY_CDECL processAccumulatingEntry(PluginRecord* record, float** inputs, float** outputs,
                                            std::int32_t frames) {
    EffectBase::fromRecord(record)->processAccumulating(inputs, outputs, frames);
}

void TESSALY_CDECL processOverwritingEntry(PluginRecord* record, float** inputs, float** outputs,
                                           std::int32_t frames) {
    EffectBase::fromRecord(record)->processOverwriting(inputs, outputs, frames);
}

void TESSALY_CDECL setParamEntry(PluginRecord* record, std::int32_t index, float value) {
    EffectBase::fromRecord(record)->setParameterValue(index, value);
}

float TESSALY_CDECL getParamEntry(PluginRecord* record, std::int32_t index) {
    return EffectBase::fromRecord(record)->getParameterValue(index);
}

// Opcodes of this layer that read or write through ptr; a null ptr makes them answer 0.
bool needsPointer(std::int32_t opcode) {
    switch (opcode) {
    case OpSetProgramName:
    case OpGetProgramName:
    case OpGetParamUnit:
    case OpGetParamText:
    case OpGetParamName:
    case OpEditorRect:
    case OpGetState:
    case OpSetState: return true;
    default: return false;
    }
}

constexpr char HugeText[] = " Huge!  ";

} // namespace

EffectBase::EffectBase(HostCallback callback, std::int32_t programs, std::int32_t params)
    : hostCallback(callback), programCount(programs), paramCount(params) {
    std::memset(&record, 0, sizeof record);
    record.recordTag = RecordTag;
    record.dispatchProc = dispatchEntry;
    record.processProc = processAccumulatingEntry;
    record.setParamProc = setParamEntry;
    record.getParamProc = getParamEntry;
    record.programCount = programs;
    record.paramCount = params;
    record.inputCount = 1;
    record.outputCount = 2;
    record.streamRatio = 1.0f;
    record.ownerObject = this;
    record.pluginId = std::int32_t(fourCharCode("NoEf"));
    record.pluginVersion = 1;
    record.overwriteProc = processOverwritingEntry;
}

// The editor lives in aligned storage of its own, like the instance.
EffectBase::~EffectBase() { destroyAligned(editorRef); }

// An attached editor is destroyed with the instance through destroyAligned, so it must come from
// placeAligned; the has-editor flag follows whether the pointer is null.
void EffectBase::attachEditor(EditorInterface* editor) {
    editorRef = editor;
    setFlag(FlagHasEditor, editor != nullptr);
}

void EffectBase::setFlag(std::uint32_t flag, bool on) {
    record.flagBits = on ? record.flagBits | flag : record.flagBits & ~flag;
}

std::intptr_t EffectBase::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt) {
    // Because this check precedes the switch, no text or state case below ever sees a null ptr.
    if (needsPointer(opcode) && ptr == nullptr) return 0;
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case OpOpen: onOpen(); return 0;
    case OpClose: onClose(); return 0;
    case OpSetProgram:
        // A program number outside 0 to programCount - 1 is ignored; the answer is 0 either way.
        if (value >= 0 && value < programCount) selectProgram(std::int32_t(value));
        return 0;
    case OpGetProgram: return getCurrentProgram();
    case OpSetProgramName: renameCurrentProgram(text); return 0;
    case OpGetProgramName: currentProgramName(text); return 0;
    case OpGetParamUnit: parameterLabelText(index, text); return 0;
    case OpGetParamText: parameterValueText(index, text); return 0;
    case OpGetParamName: parameterNameText(index, text); return 0;
    // A level of 0.5 gives 16383.5, truncated to 16383; NaN gives 0 and huge values saturate.
    case OpGetMeter: return truncateToInt32(double(getMeterLevel()) * 32767.0);
    case OpSetSampleRate: changeSampleRate(opt); return 0;
    case OpSetBlockSize: changeBlockSize(std::int32_t(value)); return 0;
    // Only 0 suspends; any other value resumes, which for the gate asks the host for events again.
    case OpSetActive: value == 0 ? onSuspend() : onResume(); return 0;
    case OpEditorRect: return editorRef ? editorRef->editorRect(static_cast<EditorRect**>(ptr)) : 0;
    case OpEditorOpen: return editorRef ? editorRef->openEditor(ptr) : 0;
    case OpEditorClose:
        if (editorRef) editorRef->closeEditor();
        return 0;
    case OpEditorIdle:
        if (editorRef) editorRef->idleTick();
        return 0;
    case OpIdentify: return IdentifyAnswer;
    case OpGetState: return getStateBlock(static_cast<void**>(ptr), index != 0);
    case OpSetState: return setStateBlock(ptr, std::int32_t(value), index != 0);
    default: return 0;
    }
}

void EffectBase::setParameterFromEditor(std::int32_t index, float value) {
    // The value is applied before the host hears of the change, so a host reading it back during
    // the automation request gets the new value.
    setParameterValue(index, value);
    request(ReqAutomate, index, 0, nullptr, value);
}

// --- host requests ---

std::intptr_t EffectBase::request(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                  void* ptr, float opt) {
    return hostCallback ? hostCallback(&record, opcode, index, value, ptr, opt) : 0;
}

std::int32_t EffectBase::askHostVersion() {
    std::intptr_t answer = request(ReqVersion);
    return answer == 0 ? 1 : std::int32_t(answer);
}

std::int32_t EffectBase::askHostCurrentId() { return std::int32_t(request(ReqCurrentId)); }

void EffectBase::giveHostIdle() { request(ReqIdle); }

// The host answers 0 for a connected pin.
bool EffectBase::isInputPinConnected(std::int32_t index) {
    // A missing host callback also answers 0, so a pin then reads as connected; the third argument
    // picks input (0) or output (1).
    return request(ReqPinConnected, index, 0) == 0;
}

bool EffectBase::isOutputPinConnected(std::int32_t index) {
    return request(ReqPinConnected, index, 1) == 0;
}

// --- value formatters ---

void EffectBase::formatDecibels(float value, char* text) {
    // Zero and negative values show minus infinity. Otherwise 0.5 gives about -6.0206, shown as
    // -6.02059 because formatFloat truncates; NaN passes this test and shows as Huge.
    if (value <= 0.0f) {
        copyText(text, ShortTextSize, "  -oo   ");
        return;
    }
    formatFloat(float(20.0 * std::log10(double(value))), text);
}

void EffectBase::formatHertz(float samples, char* text) {
    // Zero samples shows 0 instead of dividing; 100 samples at 44100 Hz reads 441.0000.
    formatFloat(samples == 0.0f ? 0.0f : float(double(currentSampleRate()) / samples), text);
}

void EffectBase::formatMilliseconds(float samples, char* text) {
    // 441 samples at 44100 Hz give 10.00000; a rate of 0 gives an infinite or NaN value, which
    // shows as Huge.
    formatFloat(float(double(samples) * 1000.0 / double(currentSampleRate())), text);
}

// Exactly eight characters: sign, integer digits, point, then truncated fraction digits to fill.
// A positive value keeps at most seven integer digits and a negative one six, so anything larger,
// and anything not finite, shows " Huge!  " instead of a number cut to its lowest digits.
void EffectBase::formatFloat(float value, char* text) {
    constexpr int Width = 8;
    bool negative = value < 0.0f;
    double magnitude = negative ? -double(value) : double(value);
    double limit = negative ? 999999.0 : 9999999.0;
    // Written negated so that NaN, which fails every comparison, also takes the Huge branch.
    if (!(std::floor(magnitude) <= limit)) {
        copyText(text, ShortTextSize, HugeText);
        return;
    }
    auto whole = std::uint32_t(magnitude);
    char digits[Width];
    int digitCount = 0;
    do {
        digits[digitCount++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole >= 1);
    int length = 0;
    if (negative) text[length++] = '-';
    while (digitCount > 0)
        text[length++] = digits[--digitCount];
    text[length++] = '.';
    // Places left for the fraction: 3.25 gives "3." and six places, so 0.25 * 10^6 = 250000 and
    // the text reads 3.250000.
    int missing = Width - length;
    // Truncation, not rounding: 2.3f is stored as 2.29999995..., so it shows 2.299999.
    auto fraction = std::uint64_t((magnitude - std::floor(magnitude)) * std::pow(10.0, missing));
    for (int i = Width - 1; i >= length; --i) {
        text[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    text[Width] = '\0';
}

void EffectBase::formatInteger(std::int32_t value, char* text) {
    // These bounds keep the text within eight characters: eight digits when positive, seven and a
    // sign when negative.
    if (value >= 100000000 || value < -9999999) {
        copyText(text, ShortTextSize, HugeText);
        return;
    }
    // %7d pads only to seven, so unlike formatFloat a short number gives seven characters, not
    // eight.
    std::snprintf(text, ShortTextSize, "%7d", int(value));
}
