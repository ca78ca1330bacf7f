/*
 * Stands in, inside the host's process, for one plug-in instance served by a helper. create asks
 * the helper to run main, copies the record it returns, and hands the host a copy whose entry
 * points lead back to this object. Each host call becomes a request on the link, made under
 * callLock. Audio crosses through a shared file that the helper maps once, and it is grown only
 * when a block outgrows it. Host requests from the helper return through serveHostRequest, which
 * finds the host callback by link and helper number, or in hostOfNewInstance while main is still
 * running.
 */
#include "RemoteInstance.h"

#include "EditorPolicy.h"
#include "EventBlock.h"
#include "Opcodes.h"
#include "Payloads.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {
// Frames of the shared file made for the first processing call, so that the usual blocks fit
// without making another.
constexpr std::size_t UsualFrames = 4096;
// Room for the event blocks of ordinary streams, kept from the start so that handing them over
// needs no allocation.
constexpr std::size_t UsualEventBytes = 1024 * (1 + sizeof(MidiEventRecord)) + 16;

// The instances of each helper by the helper's numbers, for its host requests.
std::mutex instancesLock;
// Helper numbers are counted per helper, so the key pairs each number with its link.
std::map<std::pair<const RemoteLink*, std::int32_t>, RemoteInstance*> instances;
// The host of the instance main is making now, whose record does not exist yet.
thread_local HostCallback hostOfNewInstance = nullptr;

// The channels whose output buffer is their input buffer, which the DLL then gets as one too.
std::uint32_t inPlaceChannels(float** in, float** out, std::size_t inputs, std::size_t outputs) {
    // With two inputs and two outputs where out[1] is in[1], the mask is 0b10.
    std::uint32_t mask = 0;
    for (std::size_t c = 0; c < std::min({inputs, outputs, InPlaceChannelLimit}); ++c)
        if (in[c] == out[c]) mask |= 1u << c;
    return mask;
}

} // namespace

PluginRecord* RemoteInstance::create(RemoteLink& connection, HostCallback host) {
    MessageHeader request;
    request.kind = MessageKind::Create;
    std::vector<char> record;
    // Set only for the duration of the call, so host requests main makes before its record exists
    // still find a callback.
    hostOfNewInstance = host;
    MessageHeader reply = connection.call(request, nullptr, 0, record);
    hostOfNewInstance = nullptr;
    if (reply.value < 0 || record.size() != sizeof(PluginRecord)) return nullptr;
    PluginRecord served;
    std::memcpy(&served, record.data(), sizeof served);
    // Owned by itself and deleted in dispatch on OpClose.
    auto* instance = new RemoteInstance(connection, std::int32_t(reply.value), host, served);
    std::lock_guard<std::mutex> listed(instancesLock);
    instances[{&connection, instance->number}] = instance;
    // The host keeps a pointer to a member, so the record lives exactly as long as the instance.
    return &instance->shown;
}

RemoteInstance::RemoteInstance(RemoteLink& connection, std::int32_t helperNumber, HostCallback host,
                               const PluginRecord& served)
    : link(connection), number(helperNumber), hostCallback(host),
      inputs(std::size_t(servedChannels(served.inputCount))),
      outputs(std::size_t(servedChannels(served.outputCount))) {
    // The numbers and flags are the DLL's; the entry points and the owner are ours.
    shown = served;
    RecordEntries<RemoteInstance>::install(shown, this, served.overwriteProc != nullptr);
    // The host data field is cleared so no value copied from the helper's side reaches the host.
    shown.hostData = nullptr;
    shown.flagBits = offeredFlags(shown.flagBits, link.carriesWindows());
    // Reserving here lets ordinary event blocks and replies be handled without allocation during
    // processing.
    outgoing.reserve(UsualEventBytes);
    answer.reserve(HostBlockBytes);
}

void RemoteInstance::setParameter(std::int32_t index, float value) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    MessageHeader header = request(MessageKind::SetParameter);
    header.index = index;
    header.opt = value;
    link.call(header, nullptr, 0, answer);
}

float RemoteInstance::getParameter(std::int32_t index) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    MessageHeader header = request(MessageKind::GetParameter);
    header.index = index;
    return link.call(header, nullptr, 0, answer).opt;
}

MessageHeader RemoteInstance::request(MessageKind kind) const {
    MessageHeader header;
    header.kind = kind;
    header.instance = number;
    return header;
}

std::intptr_t RemoteInstance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt) {
    std::intptr_t result = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(callLock);
        result = forward(opcode, index, value, ptr, opt);
    }
    // The instance leaves the map before it is deleted, so serveHostRequest cannot find it
    // afterwards. The deletion comes after callLock's scope ends, because that lock is a member of
    // this object.
    if (opcode == OpClose) {
        {
            std::lock_guard<std::mutex> listed(instancesLock);
            instances.erase({&link, number});
        }
        delete this;
    }
    return result;
}

std::intptr_t RemoteInstance::forward(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                      void* ptr, float opt) {
    // These vendor queries are answered from this side or by dedicated requests, never dispatched
    // to the DLL.
    if (opcode == OpVendorCall && index == AudioPathCallsQuery) return audioPathCalls(value, ptr);
    if (opcode == OpVendorCall && index == FaultsQuery)
        return copyQueryText(link.faults(), value, ptr);
    if (opcode == OpVendorCall && index == ProcessTimeQuery) return lastProcessNanoseconds;
    if (opcode == OpVendorCall && index == MemoryQuery)
        return std::intptr_t(link.call(request(MessageKind::Memory), nullptr, 0, answer).value);
    // The editor's window lives in the host's process only where the helper's window calls
    // are carried out there.
    if (editorRefused(dispatchContract(opcode), link.carriesWindows())) return 0;
    PointerUse use = dispatchPointerUse(opcode);
    if (use == PointerUse::Refused) return 0;
    // A null ptr sends no payload, which the helper reads as a null pointer.
    if (ptr == nullptr) use = PointerUse::Nothing;
    MessageHeader header = request(MessageKind::Dispatch);
    header.opcode = opcode;
    header.index = index;
    header.value = value;
    header.opt = opt;
    // A Buffer or StateOut request carries one byte to say that ptr was given.
    static const char given = 1;
    std::uint64_t window = 0;
    const void* payload = nullptr;
    std::size_t size = 0;
    switch (use) {
    case PointerUse::TextIn: {
        const char* text = static_cast<const char*>(ptr);
        outgoing.assign(text, text + strnlen(text, dispatchContract(opcode).bytes - 1));
        outgoing.push_back('\0');
        payload = outgoing.data();
        size = outgoing.size();
        break;
    }
    case PointerUse::StateIn:
        // For StateIn, value is the state's size; a size out of range sends nothing, so the DLL
        // gets a null pointer.
        if (value > 0 && std::uint64_t(value) <= MaxPayload) {
            payload = ptr;
            size = std::size_t(value);
        }
        break;
    case PointerUse::EventsIn:
        writeEvents(*static_cast<const EventBlock*>(ptr), outgoing);
        payload = outgoing.data();
        size = outgoing.size();
        break;
    case PointerUse::Buffer:
    case PointerUse::StateOut:
    case PointerUse::RectangleOut:
        payload = &given;
        size = 1;
        break;
    case PointerUse::Window:
        window = std::uint64_t(std::uintptr_t(ptr));
        payload = &window;
        size = sizeof window;
        break;
    default: break;
    }
    MessageHeader reply = link.call(header, payload, size, answer);
    if (use == PointerUse::Buffer && !answer.empty())
        std::memcpy(ptr, answer.data(), answer.size());
    if (use == PointerUse::RectangleOut) {
        // The rectangle is kept in a member, so the pointer handed to the host stays valid after
        // the call returns.
        const bool given = answer.size() == sizeof rectangle;
        if (given) std::memcpy(&rectangle, answer.data(), sizeof rectangle);
        *static_cast<EditorRect**>(ptr) = given ? &rectangle : nullptr;
    }
    if (use == PointerUse::StateOut && !answer.empty()) {
        // The state is copied into a member, whose data stays valid until the next StateOut call.
        state = answer;
        *static_cast<void**>(ptr) = state.data();
    }
    return std::intptr_t(reply.value);
}

std::intptr_t RemoteInstance::audioPathCalls(std::intptr_t size, void* ptr) {
    if (ptr == nullptr || size <= 0) return 0;
    link.call(request(MessageKind::AudioPathCalls), nullptr, 0, answer);
    return link.alive() ? copyQueryText(std::string(answer.begin(), answer.end()), size, ptr) : 0;
}

bool RemoteInstance::audioFor(std::size_t frames) {
    // A mapping is reused while blocks fit; otherwise a new one of at least UsualFrames frames is
    // made, so 8192 frames makes an 8192-frame file.
    if (audio.mapped() && frames <= audio.layout().frames) return true;
    if (!link.alive()) return false;
    try {
        audio.create(std::max<std::size_t>(inputs + outputs, 1), std::max(frames, UsualFrames));
    } catch (const std::exception& error) {
        // A failure to create the file stops the link, and the call is then answered with silence.
        link.stop(error.what());
        return false;
    }
    MessageHeader header = request(MessageKind::MapAudio);
    header.value = std::int64_t(audio.layout().frames);
    const std::string path = link.peerPath(audio.path());
    bool mapped = link.call(header, path.data(), path.size(), answer).value == 1;
    // Once the helper has answered, the file's name is removed, whether or not the helper mapped
    // it.
    audio.unlinkFile();
    return mapped;
}

void RemoteInstance::process(float** in, float** out, std::int32_t frames, bool accumulate) {
    std::lock_guard<std::recursive_mutex> hold(callLock);
    std::size_t count = std::size_t(std::max(frames, 0));
    std::size_t bytes = count * sizeof(float);
    bool served = audioFor(count);
    if (served) {
        for (std::size_t c = 0; c < inputs; ++c)
            std::memcpy(audio.channel(c), in[c], bytes);
        for (std::size_t c = 0; c < outputs; ++c)
            std::memcpy(audio.channel(inputs + c), out[c], bytes);
        MessageHeader header = request(MessageKind::Process);
        header.index = frames;
        header.value = accumulate ? 1 : 0;
        header.opcode = std::int32_t(inPlaceChannels(in, out, inputs, outputs));
        lastProcessNanoseconds = std::intptr_t(link.call(header, nullptr, 0, answer).value);
        // A link that died during the call also counts as not served.
        served = link.alive();
    }
    if (!served) { // silence: nothing added, or zeros written
        if (!accumulate)
            for (std::size_t c = 0; c < outputs; ++c)
                std::memset(out[c], 0, bytes);
        return;
    }
    // What the DLL did to its inputs, the host sees as it would in-process; an output that is
    // its input came back with them.
    for (std::size_t c = 0; c < inputs; ++c)
        if (std::memcmp(in[c], audio.channel(c), bytes) != 0)
            std::memcpy(in[c], audio.channel(c), bytes);
    std::size_t inPlaceLimit = std::min(inputs, InPlaceChannelLimit);
    // Outputs aliased to their input already received the DLL's result through the input copy
    // above.
    for (std::size_t c = 0; c < outputs; ++c)
        if (c >= inPlaceLimit || in[c] != out[c])
            std::memcpy(out[c], audio.channel(inputs + c), bytes);
}

std::intptr_t RemoteInstance::serveHostRequest(RemoteLink& connection, std::int32_t number,
                                               const MessageHeader& request,
                                               std::vector<char>& payload,
                                               std::vector<char>& written) {
    // The default is used when the number is below 0, the case of requests made during main.
    HostCallback host = hostOfNewInstance;
    PluginRecord* record = nullptr;
    if (number >= 0) {
        std::lock_guard<std::mutex> listed(instancesLock);
        auto found = instances.find({&connection, number});
        if (found == instances.end()) return 0;
        host = found->second->hostCallback;
        record = &found->second->shown;
    }
    if (host == nullptr) return 0;
    void* ptr = nullptr;
    PointerUse use = hostRequestPointerUse(request.opcode);
    if (use == PointerUse::TextIn && !payload.empty()) {
        // The last byte is forced to NUL, so the host never reads text past the payload.
        payload.back() = '\0';
        ptr = payload.data();
    }
    if (use == PointerUse::Buffer && !payload.empty()) {
        // The buffer is zeroed at the contract's size, whatever the helper's byte says beyond
        // being present.
        written.assign(bufferBytes(requestContract(request.opcode)), '\0');
        ptr = written.data();
    }
    std::intptr_t answer =
        host(record, request.opcode, request.index, std::intptr_t(request.value), ptr, request.opt);
    if (ptr == written.data() && !written.empty())
        written.resize(strnlen(written.data(), written.size() - 1) + 1);
    return answer;
}
