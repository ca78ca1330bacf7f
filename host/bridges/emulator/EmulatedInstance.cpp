#include "EmulatedInstance.h"

#include "BridgeFaults.h"
#include "BridgeQueries.h"
#include "EditorPolicy.h"
#include "EmulatedDll.h"
#include "GuardZone.h"
#include "OpcodeContract.h"
#include "Payloads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// What one call may carry across: larger state blocks, event counts and block lengths are cut
// or refused rather than copied. A text or record gets TextRoomBytes, so that a DLL writing
// past the host's buffer writes there.
constexpr std::uint32_t TextArea = std::uint32_t(TextRoomBytes);
constexpr std::uint32_t MaxStateBytes = 16u << 20;
constexpr std::uint32_t MaxEvents = std::uint32_t(MaxCarriedEvents);
constexpr std::uint32_t MaxFrames = 1u << 20;
constexpr std::uint32_t ChannelLimit = std::uint32_t(MaxChannels);
// Fills the emulated side of a buffer before a call, so the bytes the DLL wrote can be told
// from those it left alone, and only those go back to the host.
constexpr std::uint32_t Untouched = ByteGuardPattern;
// The guard zones on either side of every channel's buffer in emulated memory, filled with
// Untouched: a DLL writing past either end of a channel writes there, and is found.
constexpr std::uint32_t GuardBytes = 256;

std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Emulated memory that one call of the DLL's gets, released when the call is over, a fault
// among the ways it ends.
class CallMemory {
public:
    CallMemory(Emulator& cpu, std::uint32_t bytes) : address(cpu.allocate(bytes)), cpu(cpu) {}
    ~CallMemory() { cpu.heap().release(address); }
    CallMemory(const CallMemory&) = delete;
    CallMemory& operator=(const CallMemory&) = delete;

    const std::uint32_t address;

private:
    Emulator& cpu;
};

// The DLL's watched calls go into `calls` (none: not counted) while this lives; then where they
// went before, as a host request may call another instance in the middle of a call.
class CountingCalls {
public:
    CountingCalls(EmulatedProcess& process, WatchedCalls* calls)
        : process(process), before(process.countCallsInto(calls)) {}
    ~CountingCalls() { process.countCallsInto(before); }
    CountingCalls(const CountingCalls&) = delete;
    CountingCalls& operator=(const CountingCalls&) = delete;

private:
    EmulatedProcess& process;
    WatchedCalls* before;
};

} // namespace

EmulatedInstance::EmulatedInstance(EmulatedDll& plugin, std::uint32_t emulatedRecord,
                                   HostCallback host)
    : plugin(plugin), cpu(plugin.process().emulator()), emulatedRecord(emulatedRecord),
      hostCallback(host) {
    const Record32 remote = readRecord();
    if (remote.recordTag != RecordTag)
        throw std::runtime_error("the record the emulated main returned has no plug-in tag");
    for (std::uint32_t entry :
         {remote.dispatchProc, remote.processProc, remote.setParamProc, remote.getParamProc})
        if (plugin.process().moduleAt(entry) == nullptr) {
            char address[16];
            std::snprintf(address, sizeof address, "0x%08X", entry);
            throw std::runtime_error(std::string("the emulated record's entry point at ") +
                                     address + " lies outside the DLL");
        }
    native.recordTag = RecordTag;
    RecordEntries<EmulatedInstance>::install(native, this, true);
    refreshRecord();
}

EmulatedInstance::~EmulatedInstance() {
    cpu.heap().release(eventArea);
    cpu.heap().release(audioArea);
}

Record32 EmulatedInstance::readRecord() {
    Record32 remote;
    std::memcpy(&remote, cpu.pointer(emulatedRecord, sizeof remote), sizeof remote);
    return remote;
}

void EmulatedInstance::refreshRecord() {
    const Record32 remote = readRecord();
    native.programCount = remote.programCount;
    native.paramCount = remote.paramCount;
    native.inputCount = remote.inputCount;
    native.outputCount = remote.outputCount;
    native.flagBits = offeredFlags(remote.flagBits, plugin.process().hasWindows());
    native.reservedA = remote.reservedA;
    native.reservedB = remote.reservedB;
    native.latencySamples = remote.latencySamples;
    native.realtimeCost = remote.realtimeCost;
    native.offlineCost = remote.offlineCost;
    native.streamRatio = remote.streamRatio;
    native.pluginId = remote.pluginId;
    native.pluginVersion = remote.pluginVersion;
}

// --- entry points ---

template <class Answer, class Call> Answer EmulatedInstance::served(Answer failed, Call&& call) {
    std::lock_guard<RecursiveSpinLock> hold(plugin.lock());
    if (!plugin.serving()) return failed;
    try {
        return call();
    } catch (const EmulationError& fault) {
        plugin.stop(fault);
    } catch (const std::exception& error) {
        EmulatedDll::report(error);
    }
    return failed;
}

std::intptr_t EmulatedInstance::dispatch(std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt) {
    return served(std::intptr_t(0), [&] { return carryOut(opcode, index, value, ptr, opt); });
}

void EmulatedInstance::setParameter(std::int32_t index, float value) {
    served(0u, [&] {
        return cpu.call(readRecord().setParamProc,
                        {emulatedRecord, std::uint32_t(index), floatBits(value)});
    });
}

float EmulatedInstance::getParameter(std::int32_t index) {
    return served(0.0f, [&] {
        return cpu.callReturningFloat(readRecord().getParamProc,
                                      {emulatedRecord, std::uint32_t(index)});
    });
}

// --- the dispatcher ---

std::int32_t EmulatedInstance::callDispatch(std::int32_t opcode, std::int32_t index,
                                            std::intptr_t value, std::uint32_t ptr, float opt) {
    // On the 32-bit target the value is an int32: a wider host value keeps its low bits.
    const std::uint32_t answer = cpu.call(
        readRecord().dispatchProc, {emulatedRecord, std::uint32_t(opcode), std::uint32_t(index),
                                    std::uint32_t(value), ptr, floatBits(opt)});
    return std::int32_t(answer);
}

std::intptr_t EmulatedInstance::carryOut(std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt) {
    if (opcode == OpVendorCall && index == AudioPathCallsQuery)
        return copyQueryText(audioPathCalls.describe(), value, ptr);
    if (opcode == OpVendorCall && index == FaultsQuery)
        return copyQueryText(plugin.faults(), value, ptr);
    const OpcodeContract contract = dispatchContract(opcode);
    // An emulated address means nothing to the host.
    if (editorRefused(contract, plugin.process().hasWindows()) || contract.answerIsAddress)
        return 0;
    switch (contract.ptr) {
    case Carries::RectangleOut: return editorRect(index, value, ptr, opt);
    case Carries::Window: {
        // The window system's handles are the same numbers in both worlds, when they fit.
        const auto window = std::uintptr_t(ptr);
        if (std::intptr_t(std::int32_t(window)) != std::intptr_t(window)) return 0;
        return callDispatch(opcode, index, value, std::uint32_t(window), opt);
    }
    case Carries::TextOut:
    case Carries::RecordOut: return exchangeBytes(opcode, index, value, ptr, opt, contract, 0);
    case Carries::TextIn:
        return exchangeBytes(
            opcode, index, value, ptr, opt, contract,
            ptr == nullptr
                ? 0
                : std::uint32_t(strnlen(static_cast<char*>(ptr), contract.bytes - 1)) + 1);
    case Carries::StateOut: return getState(index, ptr);
    case Carries::StateIn: return setState(index, value, ptr);
    case Carries::EventsIn: return passEvents(static_cast<const EventBlock*>(ptr));
    default: break;
    }
    if (opcode == OpClose) {
        const std::int32_t answer = callDispatch(opcode, index, value, 0, opt);
        plugin.forget(emulatedRecord); // this instance is gone from here on
        return answer;
    }
    // Any other pointer's layout belongs to the host and cannot be carried across: the DLL
    // gets null, as the defaults that receive them never read them.
    const std::int32_t answer = callDispatch(opcode, index, value, 0, opt);
    refreshRecord();
    return answer;
}

std::intptr_t EmulatedInstance::exchangeBytes(std::int32_t opcode, std::int32_t index,
                                              std::intptr_t value, void* ptr, float opt,
                                              const OpcodeContract& contract,
                                              std::uint32_t inputLength) {
    if (ptr == nullptr) return callDispatch(opcode, index, value, 0, opt);
    const CallMemory area(cpu, TextArea);
    std::uint8_t* emulated = cpu.pointer(area.address, TextArea);
    fillGuard(emulated, TextArea, Untouched);
    std::memcpy(emulated, ptr, inputLength);
    std::vector<std::uint8_t> before(emulated, emulated + TextArea);
    const std::intptr_t answer = callDispatch(opcode, index, value, area.address, opt);
    // An input text may be rewritten only within its own length; an output buffer gets exactly
    // the bytes the DLL wrote within the host's buffer. What it wrote past them stays here.
    const std::uint32_t limit = inputLength != 0 ? inputLength : contract.bytes;
    auto* host = static_cast<std::uint8_t*>(ptr);
    for (std::uint32_t i = 0; i < limit; ++i)
        if (emulated[i] != before[i]) host[i] = emulated[i];
    // Past the size hosts give for the opcode lies the guard zone, for an input text too.
    if (!guardIntact(emulated + contract.bytes, TextArea - contract.bytes, Untouched))
        plugin.noteFault(bufferOverrunFault(contract.bytes, opcode));
    return answer;
}

std::intptr_t EmulatedInstance::editorRect(std::int32_t index, std::intptr_t value, void* ptr,
                                           float opt) {
    if (ptr == nullptr) return callDispatch(OpEditorRect, index, value, 0, opt);
    *static_cast<EditorRect**>(ptr) = nullptr;
    const CallMemory slot(cpu, 4);
    cpu.write32(slot.address, 0);
    const std::int32_t answer = callDispatch(OpEditorRect, index, value, slot.address, opt);
    const std::uint32_t rectangle = cpu.read32(slot.address);
    if (rectangle == 0) return answer;
    std::memcpy(&editorRectangle, cpu.pointer(rectangle, sizeof editorRectangle),
                sizeof editorRectangle);
    *static_cast<EditorRect**>(ptr) = &editorRectangle;
    return answer;
}

std::intptr_t EmulatedInstance::getState(std::int32_t index, void* ptr) {
    if (ptr == nullptr) return callDispatch(OpGetState, index, 0, 0, 0.0f);
    const CallMemory slot(cpu, 4);
    cpu.write32(slot.address, 0);
    const std::int32_t size = callDispatch(OpGetState, index, 0, slot.address, 0.0f);
    const std::uint32_t data = cpu.read32(slot.address);
    if (data == 0 || size <= 0) return size;
    if (std::uint32_t(size) > MaxStateBytes)
        throw std::runtime_error("the state block is too large");
    const std::uint8_t* bytes = cpu.pointer(data, std::uint32_t(size));
    stateCopy.assign(bytes, bytes + size);
    *static_cast<void**>(ptr) = stateCopy.data();
    return size;
}

std::intptr_t EmulatedInstance::setState(std::int32_t index, std::intptr_t size, void* ptr) {
    if (ptr == nullptr || size <= 0 || size > std::intptr_t(MaxStateBytes))
        return callDispatch(OpSetState, index, size, 0, 0.0f);
    const CallMemory data(cpu, std::uint32_t(size));
    std::memcpy(cpu.pointer(data.address, std::uint32_t(size)), ptr, std::size_t(size));
    return callDispatch(OpSetState, index, size, data.address, 0.0f);
}

std::uint32_t EmulatedInstance::reserve(std::uint32_t& area, std::uint32_t& capacity,
                                        std::uint32_t size) {
    if (size <= capacity) return area;
    cpu.heap().release(area);
    area = cpu.allocate(size);
    capacity = size;
    return area;
}

std::intptr_t EmulatedInstance::passEvents(const EventBlock* block) {
    CountingCalls counting(plugin.process(), processed ? &audioPathCalls : nullptr);
    if (block == nullptr) return callDispatch(OpEvents, 0, 0, 0, 0.0f);
    // A count beyond what can be carried is cut; a negative one goes as it is, for the DLL to
    // refuse.
    const std::int32_t count = std::min(block->eventCount, std::int32_t(MaxEvents));
    const std::uint32_t carried = count > 0 ? std::uint32_t(count) : 0;
    const std::uint32_t pointers = EventBlock32Header + 4 * std::max(carried, 2u);
    const std::uint32_t area =
        reserve(eventArea, eventCapacity, pointers + sizeof(MidiEventRecord) * carried);
    cpu.write32(area, std::uint32_t(count));
    cpu.write32(area + 4, std::uint32_t(block->reservedWord));
    const auto* hostPointers = reinterpret_cast<MidiEventRecord* const*>(
        reinterpret_cast<const std::uint8_t*>(block) + offsetof(EventBlock, eventPointers));
    for (std::uint32_t i = 0; i < carried; ++i) {
        const std::uint32_t record = area + pointers + sizeof(MidiEventRecord) * i;
        cpu.write32(area + EventBlock32Header + 4 * i, hostPointers[i] == nullptr ? 0 : record);
        if (hostPointers[i] != nullptr)
            std::memcpy(cpu.pointer(record, sizeof(MidiEventRecord)), hostPointers[i],
                        sizeof(MidiEventRecord));
    }
    return callDispatch(OpEvents, 0, 0, area, 0.0f);
}

// --- audio ---

// A DLL that is stopped, or a call the bridge cannot carry, plays silence: nothing added, or
// zeros written.
void EmulatedInstance::process(float** inputs, float** outputs, std::int32_t frames,
                               bool accumulate) {
    const bool played = served(false, [&] {
        runProcess(inputs, outputs, frames, accumulate);
        return true;
    });
    if (played || accumulate || outputs == nullptr || frames <= 0) return;
    const std::int32_t outCount = servedChannels(native.outputCount);
    for (std::int32_t i = 0; i < outCount; ++i)
        if (outputs[i] != nullptr) std::memset(outputs[i], 0, sizeof(float) * std::size_t(frames));
}

void EmulatedInstance::runProcess(float** inputs, float** outputs, std::int32_t frames,
                                  bool accumulate) {
    const Record32 remote = readRecord();
    const std::uint32_t entry = accumulate ? remote.processProc : remote.overwriteProc;
    if (entry == 0) return;
    if (frames > std::int32_t(MaxFrames))
        throw std::runtime_error("a block of " + std::to_string(frames) +
                                 " frames is longer than the emulator carries");
    const std::uint32_t length = frames > 0 ? std::uint32_t(frames) : 0;
    const std::uint32_t inCount = std::uint32_t(servedChannels(remote.inputCount));
    const std::uint32_t outCount = std::uint32_t(servedChannels(remote.outputCount));
    // Each distinct host buffer gets one emulated buffer, so a host that processes in
    // place (an input that is also an output) is served in place too.
    float* distinct[2 * ChannelLimit];
    std::uint32_t slotOf[2 * ChannelLimit];
    std::uint32_t distinctCount = 0;
    auto slotFor = [&](float* buffer) {
        for (std::uint32_t i = 0; i < distinctCount; ++i)
            if (distinct[i] == buffer) return i;
        distinct[distinctCount] = buffer;
        return distinctCount++;
    };
    for (std::uint32_t i = 0; i < inCount && inputs != nullptr; ++i)
        slotOf[i] = slotFor(inputs[i]);
    for (std::uint32_t i = 0; i < outCount && outputs != nullptr; ++i)
        slotOf[ChannelLimit + i] = slotFor(outputs[i]);
    const std::uint32_t channelBytes = 4 * length;
    const std::uint32_t stride = GuardBytes + channelBytes + GuardBytes;
    const std::uint32_t tables = 4 * 2 * ChannelLimit;
    const std::uint32_t area =
        reserve(audioArea, audioCapacity, tables + stride * std::max(distinctCount, 1u));
    auto slotStart = [&](std::uint32_t slot) { return area + tables + stride * slot + GuardBytes; };
    auto bufferAddress = [&](std::uint32_t slot) {
        return distinct[slot] == nullptr ? 0 : slotStart(slot);
    };
    for (std::uint32_t slot = 0; slot < distinctCount; ++slot) {
        std::uint8_t* room = cpu.pointer(slotStart(slot) - GuardBytes, stride);
        fillGuard(room, GuardBytes, Untouched);
        fillGuard(room + GuardBytes + channelBytes, GuardBytes, Untouched);
        if (distinct[slot] != nullptr) std::memcpy(room + GuardBytes, distinct[slot], channelBytes);
    }
    for (std::uint32_t i = 0; i < inCount && inputs != nullptr; ++i)
        cpu.write32(area + 4 * i, bufferAddress(slotOf[i]));
    for (std::uint32_t i = 0; i < outCount && outputs != nullptr; ++i)
        cpu.write32(area + 4 * (ChannelLimit + i), bufferAddress(slotOf[ChannelLimit + i]));
    {
        CountingCalls counting(plugin.process(), processed ? &audioPathCalls : nullptr);
        processed = true;
        cpu.call(entry, {emulatedRecord, inputs == nullptr ? 0 : area,
                         outputs == nullptr ? 0 : area + 4 * ChannelLimit, std::uint32_t(frames)});
    }
    // A buffer that is both an input and an output (in place) is named as the output.
    auto nameOf = [&](std::uint32_t slot) {
        for (std::uint32_t i = 0; i < outCount && outputs != nullptr; ++i)
            if (slotOf[ChannelLimit + i] == slot) return channelName(true, i);
        for (std::uint32_t i = 0; i < inCount && inputs != nullptr; ++i)
            if (slotOf[i] == slot) return channelName(false, i);
        return std::string();
    };
    for (std::uint32_t slot = 0; slot < distinctCount; ++slot)
        if (distinct[slot] != nullptr && !guardsIntact(slotStart(slot), channelBytes))
            plugin.noteFault(channelOverrunFault(frames, nameOf(slot)));
    for (std::uint32_t i = 0; i < outCount && outputs != nullptr; ++i)
        if (outputs[i] != nullptr)
            std::memcpy(outputs[i],
                        cpu.pointer(bufferAddress(slotOf[ChannelLimit + i]), channelBytes),
                        channelBytes);
}

bool EmulatedInstance::guardsIntact(std::uint32_t start, std::uint32_t channelBytes) {
    return guardIntact(cpu.pointer(start - GuardBytes, GuardBytes), GuardBytes, Untouched) &&
           guardIntact(cpu.pointer(start + channelBytes, GuardBytes), GuardBytes, Untouched);
}

// --- requests from the DLL ---

std::intptr_t EmulatedInstance::request(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                        std::uint32_t ptr, float opt) {
    if (hostCallback == nullptr) return 0;
    const OpcodeContract contract = requestContract(opcode);
    // The host's addresses cannot reach emulated memory, nor the DLL's the host's.
    if (contract.answerIsAddress || contract.valueIsAddress) return 0;
    switch (contract.ptr) {
    case Carries::TextOut: {
        std::vector<char> text(contract.bytes, '\0');
        const std::intptr_t answer = hostCallback(&native, opcode, index, value, text.data(), opt);
        const std::uint32_t length = std::uint32_t(strnlen(text.data(), contract.bytes - 1)) + 1;
        text[length - 1] = '\0';
        if (ptr != 0) std::memcpy(cpu.pointer(ptr, length), text.data(), length);
        return answer;
    }
    case Carries::TextIn: {
        std::string text = ptr == 0 ? "" : cpu.readText(ptr, contract.bytes);
        return hostCallback(&native, opcode, index, value, ptr == 0 ? nullptr : text.data(), opt);
    }
    default: return hostCallback(&native, opcode, index, value, nullptr, opt);
    }
}
