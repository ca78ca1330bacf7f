/*
 * Wraps one plug-in instance for the host. The constructor runs the entry point with a static
 * callback; while main runs there is no record to carry the host pointer, so a thread-local routes
 * those callbacks, and afterwards hostData points back at the wrapper. Every call into the plug-in
 * goes through watched, which, when watching, records any process-environment change the call
 * made. start opens, sets rate and block size, then activates, in that order, and text reads a
 * reply into a guarded buffer and reports whether it ended inside it.
 */
#include "HostedInstance.h"

#include "Opcodes.h"

#include <cstring>
#include <stdexcept>

namespace {
// The instance being created: main's version query carries no record yet.
thread_local HostedInstance* creating = nullptr;

// The host's rate as the whole number the request's answer carries; the validator also sets
// rates no conversion accepts (NaN, infinite, negative), which answer 0.
std::intptr_t wholeHertz(float rate) {
    // Truncates, so 44100.5 answers 44100; NaN fails both comparisons and answers 0, and the upper
    // bound keeps the conversion in range.
    return rate >= 0.0f && rate < 1.0e9f ? std::intptr_t(rate) : 0;
}
} // namespace

HostedInstance::HostedInstance(EntryFunction entry, bool watchEnvironment)
    : watching(watchEnvironment) {
    // Set before the entry point runs so requests made during main find this instance, and cleared
    // once it returns.
    creating = this;
    watched("main", 0, [&] { instance = entry(&HostedInstance::callback); });
    creating = nullptr;
    if (instance == nullptr) throw std::runtime_error("the plug-in's main made no instance");
    instance->hostData = this;
}

HostedInstance::~HostedInstance() { close(); }

std::intptr_t TESSALY_CDECL HostedInstance::callback(PluginRecord* record, std::int32_t opcode,
                                                     std::int32_t, std::intptr_t value, void*,
                                                     float) {
    HostedInstance* host =
        record && record->hostData ? static_cast<HostedInstance*>(record->hostData) : creating;
    // The version is answered even when no instance can be found.
    if (opcode == ReqVersion) return HostVersion;
    return host ? host->answer(opcode, value) : 0;
}

std::intptr_t HostedInstance::answer(std::int32_t opcode, std::intptr_t value) {
    switch (opcode) {
    // Records whether the plug-in asked for events and acknowledges with 1.
    case ReqWantEvents: wantsEvents = value != 0; return 1;
    case ReqSampleRate: return wholeHertz(hostSampleRate);
    case ReqBlockSize: return hostBlockSize;
    default: return 0; // connected pins answer 0 too
    }
}

template <class Call>
void HostedInstance::watched(const char* what, std::int32_t number, Call&& call) {
    if (!watching) {
        call();
        return;
    }
    ProcessEnvironment before = ProcessEnvironment::capture();
    call();
    ProcessEnvironment after = ProcessEnvironment::capture();
    // Each change is logged with its call and number, such as "set parameter 3 changed ...".
    if (after != before)
        changes.push_back(std::string(what) + " " + std::to_string(number) + " changed " +
                          after.differencesFrom(before));
}

std::intptr_t HostedInstance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt) {
    std::intptr_t result = 0;
    watched("opcode", opcode,
            [&] { result = instance->dispatchProc(instance, opcode, index, value, ptr, opt); });
    // Dropping the pointer after OpClose keeps close and the destructor from closing a second
    // time.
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
    ProcessProc proc = accumulate ? instance->processProc : instance->overwriteProc;
    watched(accumulate ? "accumulating process of frames" : "overwriting process of frames", frames,
            [&] { proc(instance, inputs, outputs, frames); });
}

void HostedInstance::close() {
    if (instance) dispatch(OpClose);
}

void HostedInstance::start(float sampleRate, std::int32_t blockSize) {
    dispatch(OpOpen);
    setSampleRate(sampleRate);
    setBlockSize(blockSize);
    dispatch(OpSetActive, 0, 1);
}

// Stored before dispatching so a rate request the plug-in makes during OpSetSampleRate gets the
// new value.
void HostedInstance::setSampleRate(float rate) {
    hostSampleRate = rate;
    dispatch(OpSetSampleRate, 0, 0, nullptr, rate);
}

void HostedInstance::setBlockSize(std::int32_t frames) {
    hostBlockSize = frames;
    dispatch(OpSetBlockSize, 0, frames);
}

bool HostedInstance::canOverwrite() const {
    return (instance->flagBits & FlagOverwriting) != 0 && instance->overwriteProc != nullptr;
}

TextAnswer HostedInstance::text(std::int32_t opcode, std::int32_t index, std::size_t size,
                                std::intptr_t value) {
    GuardedBuffer buffer(size);
    dispatch(opcode, index, value, buffer.text());
    // Searches only within size; with no terminator the whole buffer becomes the text and
    // withinBuffer is false.
    const char* end = static_cast<const char*>(std::memchr(buffer.text(), '\0', size));
    TextAnswer answer;
    answer.withinBuffer = buffer.intact() && end != nullptr;
    answer.text.assign(buffer.text(), end ? std::size_t(end - buffer.text()) : size);
    return answer;
}
