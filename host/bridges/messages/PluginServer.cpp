/*
 * Serves a bridge's requests for the plug-in instances it holds. run serves the first channel on
 * the calling thread, and each channel opened later gets a detached thread of its own. Every
 * request passes through serve, which compares the floating-point control state before and after
 * answer and reports a change as a Fault. answer routes on the message kind to creation, dispatch,
 * processing or mapping of the shared audio file. The plug-in's host requests arrive through the
 * static hostRequest and are sent with ask on the calling thread's channel. Instances are shared
 * by all threads under instancesLock and are reached by their index.
 */
#include "PluginServer.h"

#include "BridgeFaults.h"
#include "EditorInterface.h"
#include "EventBlock.h"
#include "GuardZone.h"
#include "GuardedBuffer.h"
#include "Payloads.h"
#include "ProcessEnvironment.h"
#include "SharedAudio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Set by the constructor, so host callbacks reach the most recently built server.
PluginServer* PluginServer::current = nullptr;
// Each thread keeps its own channel; a thread that never ran serveChannel stays Unassigned, which
// is how ask recognises the plug-in's own threads.
thread_local std::int32_t PluginServer::servingChannel = MessageChannels::Unassigned;

namespace {
// MXCSR without its exception status bits, and the x87 control word: what a call must leave as
// it found it.
std::uint32_t floatingPointControl() {
    const ProcessEnvironment control = ProcessEnvironment::captureControl();
    // Both control words are packed into one value so that a single comparison and a single hex
    // number in the fault text cover them.
    return control.vectorControl << 16 ^ control.x87Control;
}

bool guardsIntact(const float* samples, std::size_t count, std::uint32_t pattern) {
    return guardIntact(samples, count * sizeof(float), pattern);
}

void fillGuards(float* samples, std::size_t count, std::uint32_t pattern) {
    fillGuard(samples, count * sizeof(float), pattern);
}
} // namespace

PluginServer::PluginServer(Entry entry) : mainEntry(std::move(entry)) { current = this; }

PluginServer::~PluginServer() = default;

void PluginServer::run() { serveChannel(MessageChannels::Unassigned); }

void PluginServer::serveChannel(std::int32_t channel) {
    servingChannel = channel;
    Message request;
    while (channels.next(servingChannel, request))
        serve(request.header, request.payload);
}

void PluginServer::opened(std::int32_t channel) {
    // The thread is detached and captures this, so the server must outlive every channel thread.
    std::thread([this, channel] { serveChannel(channel); }).detach();
}

void PluginServer::send(const MessageHeader& header, const void* payload, std::size_t size) {
    MessageHeader sent = header;
    sent.channel = servingChannel;
    // With the other side gone there is nothing to answer, so the process exits at once with
    // status 3 without running destructors.
    if (!channels.send(sent, payload, size)) std::_Exit(3);
}

void PluginServer::reply(std::int64_t value, float opt, const void* payload, std::size_t size) {
    MessageHeader answer;
    answer.kind = MessageKind::Reply;
    answer.value = value;
    answer.opt = opt;
    send(answer, payload, size);
}

void PluginServer::fault(const std::string& text) {
    MessageHeader header;
    header.kind = MessageKind::Fault;
    send(header, text.data(), text.size());
}

bool PluginServer::ask(const MessageHeader& request, const void* payload, std::size_t size,
                       Message& answer) {
    if (servingChannel == MessageChannels::Unassigned) return false;
    send(request, payload, size);
    // While waiting, requests nested in this one, such as a dispatch the host makes while
    // answering, are served on this same thread.
    if (!channels.awaitReply(servingChannel, answer,
                             [this](Message& nested) { serve(nested.header, nested.payload); }))
        std::_Exit(3);
    return true;
}

PluginServer::Instance* PluginServer::find(std::int32_t number) {
    std::lock_guard<std::mutex> guard(instancesLock);
    // A negative number, one past the end, or a closed instance's emptied slot all give null.
    if (number < 0 || std::size_t(number) >= instances.size()) return nullptr;
    return instances[std::size_t(number)].get();
}

void PluginServer::serve(const MessageHeader& request, std::vector<char>& payload) {
    // The Fault is sent after answer has sent its reply, so the other side sees the reply first.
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

void PluginServer::answer(const MessageHeader& request, std::vector<char>& payload) {
    // Creation and route-specific kinds need no instance, so they are handled before the lookup.
    if (request.kind == MessageKind::Create) return create();
    if (answerRouteRequest(request, payload)) return;
    Instance* instance = find(request.instance);
    // Even an unknown instance gets a reply of 0, so the caller's wait still ends. Memory below
    // needs a valid instance too, because it is only reached after this lookup.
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
        std::string text = instance->watch->describe();
        return reply(1, 0.0f, text.data(), text.size());
    }
    case MessageKind::Memory: return reply(workingSet());
    default: return reply(0);
    }
}

void PluginServer::create() {
    // Main receives the static hostRequest, which is the only way the plug-in's callbacks can
    // reach this object.
    PluginRecord* record = mainEntry(&PluginServer::hostRequest);
    if (record == nullptr) return reply(-1);
    auto instance = std::make_unique<Instance>();
    instance->record = record;
    instance->watch = watchAudioPath(record);
    std::int64_t number = 0;
    {
        std::lock_guard<std::mutex> guard(instancesLock);
        instances.push_back(std::move(instance));
        number = std::int64_t(instances.size() - 1);
    }
    // The instance's number is its index; slots are only emptied and never removed, so a number is
    // never reused.
    reply(number, 0.0f, record, sizeof *record);
}

void PluginServer::dispatch(Instance& instance, const MessageHeader& request,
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
    EditorRect* rectangle = nullptr;
    std::unique_ptr<ReceivedEvents> events;
    if (hasPointer) {
        switch (use) {
        case PointerUse::TextIn:
        case PointerUse::StateIn: ptr = payload.data(); break;
        case PointerUse::Buffer:
            // The plug-in gets TextRoomBytes more than the contract allows, filled with a pattern,
            // so a write past the contract can be detected below instead of landing in other
            // memory.
            buffer = GuardedBuffer::patterned(size + TextRoomBytes);
            ptr = buffer->data();
            break;
        // The plug-in stores its state pointer in stateOut; the reply copies that many bytes from
        // it.
        case PointerUse::StateOut: ptr = &stateOut; break;
        case PointerUse::RectangleOut: ptr = &rectangle; break;
        case PointerUse::Window:
            // Only an exact 8-byte payload is taken as a window; anything else leaves ptr null.
            if (payload.size() == sizeof(std::uint64_t)) {
                std::uint64_t window = 0;
                std::memcpy(&window, payload.data(), sizeof window);
                ptr = reinterpret_cast<void*>(std::uintptr_t(window));
            }
            break;
        case PointerUse::EventsIn:
            events = std::make_unique<ReceivedEvents>();
            // A malformed event payload leaves ptr null, and the plug-in is still called with that
            // null.
            if (events->read(payload)) ptr = events->block();
            break;
        default: break;
        }
    }
    // Only event calls after the first processing call are watched, matching process, whose first
    // call is not watched either.
    bool watched = request.opcode == OpEvents && instance.processed;
    if (watched) instance.watch->start();
    std::intptr_t answer = record->dispatchProc(record, request.opcode, request.index,
                                                std::intptr_t(request.value), ptr, request.opt);
    if (watched) instance.watch->stop();
    if (request.opcode == OpClose) {
        unmapAudio(instance);
        // The reply needs nothing of the instance but the buffer, which lives here.
        std::lock_guard<std::mutex> guard(instancesLock);
        for (auto& slot : instances)
            if (slot.get() == &instance) slot.reset();
    }
    if (buffer) {
        // With a contract size of 64 and 70 bytes written, a Fault is sent first and the reply
        // still carries only 64 bytes.
        if (!buffer->intact() || buffer->written() > size)
            fault(bufferOverrunFault(size, request.opcode));
        return reply(answer, 0.0f, buffer->data(), std::min(buffer->written(), size));
    }
    if (rectangle != nullptr) return reply(answer, 0.0f, rectangle, sizeof *rectangle);
    // For StateOut the dispatch result is the state's byte count, so it is sent only when it is
    // positive and fits in one payload.
    if (hasPointer && use == PointerUse::StateOut && stateOut != nullptr && answer > 0 &&
        std::uint64_t(answer) <= MaxPayload)
        return reply(answer, 0.0f, stateOut, std::size_t(answer));
    reply(answer);
}

std::uint32_t PluginServer::guardPattern(const Instance& instance, std::size_t channel) {
    // Channels are numbered inputs first, so an index below the input count is an input.
    return channel < instance.inputs.size() ? AudioLayout::InputGuard : AudioLayout::OutputGuard;
}

void PluginServer::process(Instance& instance, const MessageHeader& request) {
    // A negative frame count serves as 0. A reply of 0 means not processed, because a call that
    // did run replies with at least 1 below.
    std::size_t frames = std::size_t(std::max<std::int32_t>(request.index, 0));
    if (instance.view == nullptr || frames > instance.layout.frames) return reply(0);
    // Everything past the block is guard, up to the end of the channel's room: an offset far
    // past the block lands there too.
    const std::size_t guard = AudioLayout::GuardFrames;
    // With a 4096-frame layout and a 512-frame block, 3584 + GuardFrames frames after the block
    // are filled, so a write anywhere up to the end of the channel's room is caught.
    const std::size_t after = instance.layout.frames - frames + guard;
    std::size_t all = instance.inputs.size() + instance.outputs.size();
    for (std::size_t c = 0; c < all; ++c) {
        float* samples = instance.layout.channel(instance.view, c);
        std::uint32_t pattern = guardPattern(instance, c);
        fillGuards(samples - guard, guard, pattern);
        fillGuards(samples + frames, after, pattern);
    }
    PluginRecord* record = instance.record;
    // A nonzero value selects the accumulating processProc; zero selects overwriteProc, which may
    // be null. In that case no plug-in code runs, and the reply still reports 1 nanosecond.
    ProcessProc proc = request.value != 0 ? record->processProc : record->overwriteProc;
    std::uint32_t inPlace = std::uint32_t(request.opcode);
    // Each output whose bit is set is handed the input's buffer, so the plug-in sees the same
    // in-place aliasing the host made.
    for (std::size_t c = 0; c < std::min(instance.outputs.size(), InPlaceChannelLimit); ++c)
        if (inPlace & (1u << c)) instance.outputs[c] = instance.inputs[c];
    const bool watched = instance.processed;
    if (watched) instance.watch->start();
    auto start = std::chrono::steady_clock::now();
    if (proc) proc(record, instance.inputs.data(), instance.outputs.data(), std::int32_t(frames));
    std::chrono::nanoseconds spent = std::chrono::steady_clock::now() - start;
    if (watched) instance.watch->stop();
    // This is set only after the first call, so setup work done in that call is never counted by
    // the watch.
    instance.processed = true;
    // Aliased outputs are pointed back at their own regions before the guards are checked, ready
    // for the next call.
    for (std::size_t c = 0; c < std::min(instance.outputs.size(), InPlaceChannelLimit); ++c)
        if (inPlace & (1u << c))
            instance.outputs[c] =
                instance.layout.channel(instance.view, instance.inputs.size() + c);
    for (std::size_t c = 0; c < all; ++c) {
        float* samples = instance.layout.channel(instance.view, c);
        std::uint32_t pattern = guardPattern(instance, c);
        if (!guardsIntact(samples - guard, guard, pattern) ||
            !guardsIntact(samples + frames, after, pattern))
            fault(channelOverrunFault(
                std::int64_t(frames),
                channelName(c >= instance.inputs.size(),
                            c < instance.inputs.size() ? c : c - instance.inputs.size())));
    }
    // At least 1 is replied, so that 0 stays reserved for a request that was not served.
    reply(std::max<std::int64_t>(spent.count(), 1));
}

void PluginServer::unmapAudio(Instance& instance) {
    if (instance.view) SharedAudio::unmapServed(instance.view, instance.layout.bytes());
    instance.view = nullptr;
}

void PluginServer::mapAudio(Instance& instance, const MessageHeader& request,
                            const std::vector<char>& payload) {
    // Any earlier mapping is released first, so a remap for a larger block does not leave the old
    // view mapped.
    unmapAudio(instance);
    std::size_t inputs = std::size_t(std::max(instance.record->inputCount, 0));
    std::size_t outputs = std::size_t(std::max(instance.record->outputCount, 0));
    instance.layout = {inputs + outputs, std::size_t(request.value)};
    std::string path(payload.begin(), payload.end());
    instance.view = SharedAudio::mapServed(path, instance.layout.bytes());
    // On failure view stays null, and process then replies 0 until a later mapping succeeds.
    if (instance.view == nullptr) return reply(0);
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

std::intptr_t TESSALY_CDECL PluginServer::hostRequest(PluginRecord* record, std::int32_t opcode,
                                                      std::int32_t index, std::intptr_t value,
                                                      void* ptr, float opt) {
    // A plain function pointer carries no object, so the static current supplies it.
    return current->forwardRequest(record, opcode, index, value, ptr, opt);
}

std::intptr_t PluginServer::forwardRequest(PluginRecord* record, std::int32_t opcode,
                                           std::int32_t index, std::intptr_t value, void* ptr,
                                           float opt) {
    PointerUse use = hostRequestPointerUse(opcode);
    // A thread of the plug-in's own serves no call: no host thread waits to answer it.
    if (use == PointerUse::Refused) return 0;
    MessageHeader request;
    request.kind = MessageKind::HostRequest;
    request.opcode = opcode;
    request.index = index;
    request.value = value;
    request.opt = opt;
    {
        std::lock_guard<std::mutex> guard(instancesLock);
        // During main in create the record is not yet listed, so the header keeps its default
        // instance; the other side looks instances up only for numbers of 0 or more.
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
    Message answer;
    if (!ask(request, text.data(), text.size(), answer)) return 0;
    // The other side trims its buffer to the text plus its NUL, which is what is copied back here.
    if (use == PointerUse::Buffer && ptr && !answer.payload.empty())
        std::memcpy(ptr, answer.payload.data(), answer.payload.size());
    return std::intptr_t(answer.header.value);
}
