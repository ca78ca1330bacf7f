#include "HelperServer.h"

#include "EventBlock.h"
#include "GuardedBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <psapi.h>
#include <thread>
#include <xmmintrin.h>

HelperServer* HelperServer::current = nullptr;
thread_local std::int32_t HelperServer::servingChannel = MessageChannels::Unassigned;

namespace {
// Room behind a buffer of the host's size: a DLL that writes a long text past the buffer
// writes here, not into the helper's heap.
constexpr std::size_t TextRoomBytes = 4096;

// MXCSR without its exception status bits, and the x87 control word: what a call must leave as
// it found it.
std::uint32_t floatingPointControl() {
    std::uint32_t vector = _mm_getcsr() & ~0x3Fu;
    std::uint16_t x87 = 0;
    asm volatile("fnstcw %0" : "=m"(x87));
    return vector << 16 ^ x87;
}

bool guardsIntact(const float* samples, std::size_t count, std::uint32_t pattern) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(&word, samples + i, sizeof word);
        if (word != pattern) return false;
    }
    return true;
}

void fillGuards(float* samples, std::size_t count, std::uint32_t pattern) {
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(samples + i, &pattern, sizeof(float));
}

// The event block as the DLL gets it, rebuilt from the copied records.
struct RebuiltEvents {
    std::vector<MidiEventRecord> records;
    std::vector<std::uintptr_t> words; // count and reserved word, then the pointers

    explicit RebuiltEvents(const std::vector<char>& payload) {
        // The count and reserved word, how many pointers follow, one byte per pointer for
        // whether it was null, and the records of those that were not.
        std::int32_t header[3] = {0, 0, 0};
        std::memcpy(header, payload.data(), sizeof header);
        std::size_t count = std::size_t(header[2]);
        const char* present = payload.data() + sizeof header;
        const char* next = present + count;
        records.resize(count);
        words.assign(2 + std::max<std::size_t>(count, 2), 0);
        EventBlock* block = this->block();
        block->eventCount = header[0];
        block->reservedWord = header[1];
        MidiEventRecord** pointers = block->eventPointers;
        for (std::size_t e = 0; e < count; ++e) {
            if (!present[e]) continue; // the host's pointer was null
            std::memcpy(&records[e], next, sizeof(MidiEventRecord));
            next += sizeof(MidiEventRecord);
            pointers[e] = &records[e];
        }
    }
    EventBlock* block() { return reinterpret_cast<EventBlock*>(words.data()); }
};
} // namespace

HelperServer::HelperServer(HANDLE input, HANDLE output, EntryFunction entry)
    : in(input), out(output), mainEntry(entry) {
    current = this;
}

void HelperServer::run() { serveChannel(MessageChannels::Unassigned); }

void HelperServer::serveChannel(std::int32_t channel) {
    servingChannel = channel;
    Message request;
    while (channels.next(servingChannel, request))
        serve(request.header, request.payload);
}

void HelperServer::opened(std::int32_t channel) {
    std::thread([this, channel] { serveChannel(channel); }).detach();
}

bool HelperServer::read(void* bytes, std::size_t size, double) {
    char* data = static_cast<char*>(bytes);
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(in, data, DWORD(size), &got, nullptr) || got == 0) return false;
        data += got;
        size -= got;
    }
    return true;
}

bool HelperServer::write(const void* bytes, std::size_t size) {
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(out, data, DWORD(size), &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

void HelperServer::send(const MessageHeader& header, const void* payload, std::size_t size) {
    MessageHeader sent = header;
    sent.channel = servingChannel;
    if (!channels.send(sent, payload, size)) ExitProcess(3);
}

void HelperServer::reply(std::int64_t value, float opt, const void* payload, std::size_t size) {
    MessageHeader answer;
    answer.kind = MessageKind::Reply;
    answer.value = value;
    answer.opt = opt;
    send(answer, payload, size);
}

void HelperServer::fault(const std::string& text) {
    MessageHeader header;
    header.kind = MessageKind::Fault;
    send(header, text.data(), text.size());
}

bool HelperServer::awaitReply(Message& answer) {
    return channels.awaitReply(servingChannel, answer,
                               [this](Message& nested) { serve(nested.header, nested.payload); });
}

HelperServer::Instance* HelperServer::find(std::int32_t number) {
    std::lock_guard<std::mutex> guard(instancesLock);
    if (number < 0 || std::size_t(number) >= instances.size()) return nullptr;
    return instances[std::size_t(number)].get();
}

std::int64_t HelperServer::workingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return std::int64_t(counters.WorkingSetSize);
}

void HelperServer::serve(const MessageHeader& request, std::vector<char>& payload) {
    std::uint32_t before = floatingPointControl();
    answer(request, payload);
    std::uint32_t after = floatingPointControl();
    if (after != before) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "changed the floating-point control state from 0x%08x to 0x%08x (MXCSR "
                      "and x87 control word) in a call of kind %d, opcode %d",
                      unsigned(before), unsigned(after), int(request.kind), int(request.opcode));
        fault(text);
    }
}

void HelperServer::answer(const MessageHeader& request, std::vector<char>& payload) {
    if (request.kind == MessageKind::Create) return create();
    Instance* instance = find(request.instance);
    if (instance == nullptr) return reply(0);
    PluginRecord* record = instance->record;
    switch (request.kind) {
    case MessageKind::Dispatch: return dispatch(*instance, request, payload);
    case MessageKind::SetParameter:
        record->setParamProc(record, request.index, request.opt);
        return reply(0);
    case MessageKind::GetParameter: return reply(0, record->getParamProc(record, request.index));
    case MessageKind::Process: return process(*instance, request);
    case MessageKind::MapAudio: return mapAudio(*instance, request, payload);
    case MessageKind::AudioPathCalls: {
        std::string text = ImportWatch::describe(instance->audioPathCalls);
        return reply(1, 0.0f, text.data(), text.size());
    }
    case MessageKind::Memory: return reply(workingSet());
    default: return reply(0);
    }
}

void HelperServer::create() {
    PluginRecord* record = mainEntry(&HelperServer::hostRequest);
    if (record == nullptr) return reply(-1);
    auto instance = std::make_unique<Instance>();
    instance->record = record;
    std::int64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(instancesLock);
        instances.push_back(std::move(instance));
        number = std::int64_t(instances.size() - 1);
    }
    reply(number, 0.0f, record, sizeof *record);
}

void HelperServer::dispatch(Instance& instance, const MessageHeader& request,
                            std::vector<char>& payload) {
    PluginRecord* record = instance.record;
    PointerUse use = dispatchPointerUse(request.opcode);
    // The bridge sends a payload exactly when the host's ptr was not null: a Buffer or
    // StateOut request carries one byte to say so.
    bool hasPointer = !payload.empty();
    void* ptr = nullptr;
    std::optional<GuardedBuffer> buffer;
    const std::size_t size = bufferBytes(dispatchContract(request.opcode));
    void* stateOut = nullptr;
    std::unique_ptr<RebuiltEvents> events;
    if (hasPointer) {
        switch (use) {
        case PointerUse::TextIn:
        case PointerUse::StateIn: ptr = payload.data(); break;
        case PointerUse::Buffer:
            buffer = GuardedBuffer::patterned(size + TextRoomBytes);
            ptr = buffer->data();
            break;
        case PointerUse::StateOut: ptr = &stateOut; break;
        case PointerUse::EventsIn:
            events = std::make_unique<RebuiltEvents>(payload);
            ptr = events->block();
            break;
        default: break;
        }
    }
    bool watched = request.opcode == OpEvents && instance.processed;
    if (watched) ImportWatch::countInto(&instance.audioPathCalls);
    std::intptr_t answer = record->dispatchProc(record, request.opcode, request.index,
                                                std::intptr_t(request.value), ptr, request.opt);
    ImportWatch::countInto(nullptr);
    if (request.opcode == OpClose) {
        unmapAudio(instance);
        // The reply needs nothing of the instance but the buffer, which lives here.
        std::lock_guard<std::mutex> guard(instancesLock);
        for (auto& slot : instances)
            if (slot.get() == &instance) slot.reset();
    }
    if (buffer) {
        if (!buffer->intact() || buffer->written() > size)
            fault("wrote past the end of the " + std::to_string(size) + "-byte buffer of opcode " +
                  std::to_string(request.opcode));
        return reply(answer, 0.0f, buffer->data(), std::min(buffer->written(), size));
    }
    if (hasPointer && use == PointerUse::StateOut && stateOut != nullptr && answer > 0 &&
        std::uint64_t(answer) <= MaxPayload)
        return reply(answer, 0.0f, stateOut, std::size_t(answer));
    reply(answer);
}

std::uint32_t HelperServer::guardPattern(const Instance& instance, std::size_t channel) {
    return channel < instance.inputs.size() ? AudioLayout::InputGuard : AudioLayout::OutputGuard;
}

void HelperServer::process(Instance& instance, const MessageHeader& request) {
    std::size_t frames = std::size_t(std::max<std::int32_t>(request.index, 0));
    if (instance.view == nullptr || frames > instance.layout.frames) return reply(0);
    // Everything past the block is guard, up to the end of the channel's room: an offset far
    // past the block lands there too.
    const std::size_t guard = AudioLayout::GuardFrames;
    const std::size_t after = instance.layout.frames - frames + guard;
    std::size_t all = instance.inputs.size() + instance.outputs.size();
    for (std::size_t c = 0; c < all; ++c) {
        float* samples = instance.layout.channel(instance.view, c);
        std::uint32_t pattern = guardPattern(instance, c);
        fillGuards(samples - guard, guard, pattern);
        fillGuards(samples + frames, after, pattern);
    }
    PluginRecord* record = instance.record;
    ProcessProc proc = request.value != 0 ? record->processProc : record->overwriteProc;
    std::uint32_t inPlace = std::uint32_t(request.opcode);
    for (std::size_t c = 0; c < std::min(instance.outputs.size(), InPlaceChannelLimit); ++c)
        if (inPlace & (1u << c)) instance.outputs[c] = instance.inputs[c];
    if (instance.processed) ImportWatch::countInto(&instance.audioPathCalls);
    auto start = std::chrono::steady_clock::now();
    if (proc) proc(record, instance.inputs.data(), instance.outputs.data(), std::int32_t(frames));
    std::chrono::nanoseconds spent = std::chrono::steady_clock::now() - start;
    ImportWatch::countInto(nullptr);
    instance.processed = true;
    for (std::size_t c = 0; c < std::min(instance.outputs.size(), InPlaceChannelLimit); ++c)
        if (inPlace & (1u << c))
            instance.outputs[c] =
                instance.layout.channel(instance.view, instance.inputs.size() + c);
    for (std::size_t c = 0; c < all; ++c) {
        float* samples = instance.layout.channel(instance.view, c);
        std::uint32_t pattern = guardPattern(instance, c);
        if (!guardsIntact(samples - guard, guard, pattern) ||
            !guardsIntact(samples + frames, after, pattern))
            fault("wrote outside the " + std::to_string(frames) + " frames of " +
                  (c < instance.inputs.size() ? "input " : "output ") +
                  std::to_string(c < instance.inputs.size() ? c : c - instance.inputs.size()) +
                  " in a processing call");
    }
    reply(std::max<std::int64_t>(spent.count(), 1));
}

void HelperServer::unmapAudio(Instance& instance) {
    if (instance.view) UnmapViewOfFile(instance.view);
    if (instance.mapping) CloseHandle(instance.mapping);
    instance.view = nullptr;
    instance.mapping = nullptr;
}

void HelperServer::mapAudio(Instance& instance, const MessageHeader& request,
                            const std::vector<char>& payload) {
    unmapAudio(instance);
    std::size_t inputs = std::size_t(std::max(instance.record->inputCount, 0));
    std::size_t outputs = std::size_t(std::max(instance.record->outputCount, 0));
    instance.layout = {inputs + outputs, std::size_t(request.value)};
    std::string path(payload.begin(), payload.end());
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return reply(0);
    instance.mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    CloseHandle(file);
    if (instance.mapping)
        instance.view = MapViewOfFile(instance.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (instance.view == nullptr) {
        unmapAudio(instance);
        return reply(0);
    }
    instance.inputs.assign(std::max<std::size_t>(inputs, 1), nullptr);
    instance.outputs.assign(std::max<std::size_t>(outputs, 1), nullptr);
    for (std::size_t c = 0; c < inputs; ++c)
        instance.inputs[c] = instance.layout.channel(instance.view, c);
    for (std::size_t c = 0; c < outputs; ++c)
        instance.outputs[c] = instance.layout.channel(instance.view, inputs + c);
    instance.inputs.resize(inputs);
    instance.outputs.resize(outputs);
    reply(1);
}

std::intptr_t TESSALY_CDECL HelperServer::hostRequest(PluginRecord* record, std::int32_t opcode,
                                                      std::int32_t index, std::intptr_t value,
                                                      void* ptr, float opt) {
    return current->forwardRequest(record, opcode, index, value, ptr, opt);
}

std::intptr_t HelperServer::forwardRequest(PluginRecord* record, std::int32_t opcode,
                                           std::int32_t index, std::intptr_t value, void* ptr,
                                           float opt) {
    PointerUse use = hostRequestPointerUse(opcode);
    // A thread of the DLL's own serves no call: no host thread waits to answer it.
    if (use == PointerUse::Refused || servingChannel == MessageChannels::Unassigned) return 0;
    MessageHeader request;
    request.kind = MessageKind::HostRequest;
    request.opcode = opcode;
    request.index = index;
    request.value = value;
    request.opt = opt;
    {
        std::lock_guard<std::mutex> guard(instancesLock);
        for (std::size_t n = 0; n < instances.size() && record; ++n)
            if (instances[n] && instances[n]->record == record) request.instance = std::int32_t(n);
    }
    std::string text;
    if (use == PointerUse::TextIn && ptr)
        text.assign(static_cast<const char*>(ptr),
                    strnlen(static_cast<const char*>(ptr), requestContract(opcode).bytes - 1));
    if (use == PointerUse::TextIn && ptr) text.push_back('\0');
    // A Buffer request carries one byte to say that ptr was given.
    if (use == PointerUse::Buffer && ptr) text.push_back('\0');
    send(request, text.data(), text.size());
    Message answer;
    if (!awaitReply(answer)) ExitProcess(3);
    if (use == PointerUse::Buffer && ptr && !answer.payload.empty())
        std::memcpy(ptr, answer.payload.data(), answer.payload.size());
    return std::intptr_t(answer.header.value);
}
