/*
 * Drives one plug-in instance through its record. The constructor sets a thread-local pointer so
 * the callback can answer requests main makes before any record carries hostData, checks what main
 * returned, and only then stores itself in hostData. Every call into the plug-in goes through
 * watched, which captures the process state before and after: watched instances keep each change
 * as text, while others check only the floating-point control state and log the first few changes
 * in a fixed static array. dispatch drops the record after OpClose, so close, the destructor and
 * isOpen agree.
 */
#include "HostedInstance.h"

#include "Opcodes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {
// The instance being created: main's version query carries no record yet.
thread_local HostedInstance* creating = nullptr;

// Control state changes made in calls of instances that are not watched, kept as found: the
// call that made one may be on the audio path, where nothing may allocate or lock. A plug-in may
// change the state in every call, so only the first few are kept.
struct ControlChange {
    // In every call shown here this is a string literal, so keeping the pointer allocates nothing.
    const char* call;
    std::int32_t number;
    ProcessEnvironment before;
    ProcessEnvironment after;
};
constexpr std::size_t KeptControlChanges = 8;
ControlChange controlChangeLog[KeptControlChanges];
// Counts every change, kept or not; fetch_add gives each change its own slot even across threads,
// so no two calls write the same entry.
std::atomic<std::size_t> controlChangeCount{0};

std::string changeText(const char* call, std::int32_t number, const ProcessEnvironment& before,
                       const ProcessEnvironment& after) {
    // For the call "opcode" 12 this gives "opcode 12 changed " followed by what differencesFrom
    // reports.
    return std::string(call) + " " + std::to_string(number) + " changed " +
           after.differencesFrom(before);
}

// The host's rate as the whole number the request's answer carries; the validator also sets
// rates no conversion accepts (NaN, infinite, negative), which answer 0.
std::intptr_t wholeHertz(float rate) {
    // Both comparisons are false for NaN, so NaN falls to 0; 48000.7 answers 48000, and the upper
    // bound keeps the cast within a 32-bit intptr_t.
    return rate >= 0.0f && rate < 1.0e9f ? std::intptr_t(rate) : 0;
}
} // namespace

HostedInstance::HostedInstance(EntryFunction entry, bool watchEnvironment)
    : watching(watchEnvironment) {
    // Set before main runs, because main may call the callback before any record exists, and the
    // callback then falls back on this pointer.
    creating = this;
    watched("main", 0, [&] { instance = entry(&HostedInstance::callback); });
    creating = nullptr;
    // Checked before hostData is written, so a record that may not be one is touched only in the
    // fields recordFault reads.
    std::string fault = recordFault(instance);
    if (!fault.empty()) {
        instance = nullptr; // never called again: it may be anything
        throw std::runtime_error(fault);
    }
    // From here on the callback finds this instance through the record.
    instance->hostData = this;
}

HostedInstance::~HostedInstance() { close(); }

std::string HostedInstance::recordFault(const PluginRecord* record) {
    if (record == nullptr) return "the plug-in's main made no instance";
    if (record->recordTag != RecordTag) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "0x%08x", unsigned(record->recordTag));
        return std::string("the plug-in's main returned a record tagged ") + tag +
               ", not ZubP: it is not a plug-in of this interface";
    }
    auto outside = [](std::int32_t count, std::int32_t low, std::int32_t high) {
        return count < low || count > high;
    };
    // Inputs may be zero but outputs must be at least one: a record declaring 2 inputs and 0
    // outputs is refused.
    if (outside(record->inputCount, 0, MaxChannels) ||
        outside(record->outputCount, 1, MaxChannels) ||
        outside(record->programCount, 0, MaxPrograms) ||
        outside(record->paramCount, 0, MaxParameters))
        return "the plug-in's record declares " + std::to_string(record->inputCount) + " inputs, " +
               std::to_string(record->outputCount) + " outputs, " +
               std::to_string(record->programCount) + " programs and " +
               std::to_string(record->paramCount) + " parameters, beyond what any host takes";
    // overwriteProc is not required; canOverwrite checks it instead.
    if (!record->dispatchProc || !record->processProc || !record->setParamProc ||
        !record->getParamProc)
        return "the plug-in's record lacks an entry point";
    return "";
}

std::intptr_t TESSALY_CDECL HostedInstance::callback(PluginRecord* record, std::int32_t opcode,
                                                     std::int32_t, std::intptr_t, void*, float) {
    // A record with hostData belongs to a built instance; a null record, or one without hostData
    // yet, means main is running on this thread.
    HostedInstance* host =
        record && record->hostData ? static_cast<HostedInstance*>(record->hostData) : creating;
    // The version is answered even with no instance known, so main's first query always gets it.
    if (opcode == ReqVersion) return HostVersion;
    return host ? host->answer(opcode) : 0;
}

std::intptr_t HostedInstance::answer(std::int32_t opcode) {
    switch (opcode) {
    case ReqWantEvents: return 1;
    case ReqSampleRate: return wholeHertz(hostSampleRate);
    case ReqBlockSize: return hostBlockSize;
    default: return 0; // connected pins answer 0 too
    }
}

template <class Call>
void HostedInstance::watched(const char* what, std::int32_t number, Call&& call) {
    auto capture = watching ? &ProcessEnvironment::capture : &ProcessEnvironment::captureControl;
    ProcessEnvironment before = capture();
    call();
    ProcessEnvironment after = capture();
    // An unchanged call returns before anything is allocated or counted.
    if (after == before) return;
    if (watching) {
        changes.push_back(changeText(what, number, before, after));
        return;
    }
    // Each change takes a slot number even when the log is full: after 10 changes, slots 0 to 7
    // are stored and the count reads 10.
    std::size_t slot = controlChangeCount.fetch_add(1);
    if (slot < KeptControlChanges) controlChangeLog[slot] = {what, number, before, after};
}

std::vector<std::string> HostedInstance::controlChanges(std::size_t& total) {
    total = controlChangeCount.load();
    std::vector<std::string> texts;
    // Only kept entries become text: with total 10, eight lines come back.
    for (std::size_t i = 0; i < std::min(total, KeptControlChanges); ++i)
        texts.push_back(changeText(controlChangeLog[i].call, controlChangeLog[i].number,
                                   controlChangeLog[i].before, controlChangeLog[i].after));
    return texts;
}

std::intptr_t HostedInstance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt) {
    std::intptr_t result = 0;
    watched("opcode", opcode,
            [&] { result = instance->dispatchProc(instance, opcode, index, value, ptr, opt); });
    // After OpClose the record is never used again: isOpen turns false, and close, which the
    // destructor also runs, sends nothing more.
    if (opcode == OpClose) instance = nullptr;
    return result;
}

void HostedInstance::setParameter(std::int32_t index, float value) {
    watched("set parameter", index, [&] { instance->setParamProc(instance, index, value); });
}

float HostedInstance::parameter(std::int32_t index) {
    float value = 0.0f;
    watched("get parameter", index, [&] { value = instance->getParamProc(instance, index); });
    return value;
}

void HostedInstance::process(float** inputs, float** outputs, std::int32_t frames,
                             bool accumulate) {
    // recordFault does not require overwriteProc, so canOverwrite tells whether overwriting may be
    // asked for.
    ProcessProc proc = accumulate ? instance->processProc : instance->overwriteProc;
    watched(accumulate ? "accumulating process of frames" : "overwriting process of frames", frames,
            [&] { proc(instance, inputs, outputs, frames); });
}

void HostedInstance::close() {
    // A second call finds instance null and does nothing.
    if (instance) dispatch(OpClose);
}

void HostedInstance::start(float sampleRate, std::int32_t blockSize) {
    // Open first, then rate and block size, and only then switched on.
    dispatch(OpOpen);
    setSampleRate(sampleRate);
    setBlockSize(blockSize);
    dispatch(OpSetActive, 0, 1);
}

void HostedInstance::setSampleRate(float rate) {
    // Stored before the dispatch, so a plug-in that asks back during the call already gets the new
    // rate.
    hostSampleRate = rate;
    dispatch(OpSetSampleRate, 0, 0, nullptr, rate);
}

void HostedInstance::setBlockSize(std::int32_t frames) {
    hostBlockSize = frames;
    dispatch(OpSetBlockSize, 0, frames);
}

bool HostedInstance::canOverwrite() const {
    // Both the flag and the pointer are needed; the flag without overwriteProc answers false.
    return (instance->flagBits & FlagOverwriting) != 0 && instance->overwriteProc != nullptr;
}

TextAnswer HostedInstance::text(std::int32_t opcode, std::int32_t index, std::size_t size,
                                std::intptr_t value) {
    GuardedBuffer buffer(size);
    TextAnswer answer;
    answer.answer = dispatch(opcode, index, value, buffer.text());
    // The terminator is looked for only within size bytes; memchr gives null when the plug-in
    // filled the buffer without one.
    const char* end = static_cast<const char*>(std::memchr(buffer.text(), '\0', size));
    answer.withinBuffer = buffer.intact() && end != nullptr;
    // Without a terminator the whole buffer is taken: size 8 filled with abcdefgh gives those 8
    // characters.
    answer.text.assign(buffer.text(), end ? std::size_t(end - buffer.text()) : size);
    return answer;
}
