/*
 * Forwards each window-system call of the emulated DLL to the host and writes the results back
 * into emulated memory. carryOut reads the call's argument words and sends them with the memory
 * they point to, packed by each argument's Crossing from the window-call table, as one WindowCall
 * request through ask. Host COM objects become two-word emulated proxies (virtual table, token)
 * kept in proxies, whose AddRef and Release stay local until the last Release, which is forwarded
 * and then drops the proxy. Global blocks the DLL locks are copied into emulated memory, kept in
 * copies by token and counted by locks. callMethod works the other way: it calls a DLL object's
 * method for the host and lends host objects as proxies holding no reference.
 */
#include "WindowCallForwarder.h"

#include "Emulator.h"
#include "Payload.h"
#include "Payloads.h"
#include "Structures32.h"
#include "WindowCalls.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
// No text, bitmap or buffer of a window call is larger.
constexpr std::uint32_t LargestBlob = 64u << 20;
// Below this, a name argument is a number (a resource identifier or a class atom).
constexpr std::uint32_t FirstNameAddress = 0x10000;

// Checks the length against LargestBlob (64 MiB) before touching memory, so a length taken from an
// argument can never make it read or send more than that.
void appendMemory(PayloadWriter& out, Emulator& cpu, std::uint32_t address, std::uint32_t length) {
    if (length > LargestBlob) throw EmulationError("a window call's data is too large to cross");
    out.blob(cpu.pointer(address, length), length);
}

void appendText(PayloadWriter& out, Emulator& cpu, std::uint32_t address) {
    // The +1 carries the terminating zero byte, so "ab" crosses as 3 bytes; textLength is given
    // LargestBlob as its limit.
    appendMemory(out, cpu, address, cpu.textLength(address, LargestBlob) + 1);
}

// Bytes of CreateBitmap's bits: rows of whole 16-bit words, for each plane.
std::uint64_t bitmapBytes(const std::uint32_t* arguments) {
    // Negative width or height count as zero, and the product is computed in 64 bits so it can be
    // checked against LargestBlob before narrowing. Example: width 10, 1 bit per pixel gives (10 +
    // 15) / 16 * 2 = 2 bytes per row; with height 4 and 1 plane that is 8 bytes.
    const std::uint64_t width = std::uint64_t(std::max(std::int32_t(arguments[0]), 0));
    const std::uint64_t height = std::uint64_t(std::max(std::int32_t(arguments[1]), 0));
    const std::uint64_t rowBytes = (width * arguments[3] + 15) / 16 * 2;
    return rowBytes * height * arguments[2];
}

// Room argument `i` gives for what comes out.
std::uint32_t roomOut(Crossing crossing, const std::uint32_t* arguments, std::size_t i) {
    // ObjectOut's room is the argument before it and a text buffer's is the one after it, counted
    // in 16-bit units for wide buffers (30 units give 60 bytes); negative sizes clamp to zero, so
    // any non-empty answer then fails placeOut's check. Every other crossing has the fixed size of
    // its 32-bit structure.
    switch (crossing) {
    case Crossing::ObjectOut: return std::uint32_t(std::max(std::int32_t(arguments[i - 1]), 0));
    case Crossing::TextBuffer: return std::uint32_t(std::max(std::int32_t(arguments[i + 1]), 0));
    case Crossing::WideBuffer:
        return 2 * std::uint32_t(std::max(std::int32_t(arguments[i + 1]), 0));
    default: return std::uint32_t(structureBytes32(crossing));
    }
}

// A terminated UTF-16 text, its terminator included.
void appendWideText(PayloadWriter& out, Emulator& cpu, std::uint32_t address) {
    std::uint32_t units = 0;
    // Reads each unit as two bytes and stops at the first pair that are both zero, throwing after
    // LargestBlob / 2 units. Example: "hi" ends with units at 2, so 6 bytes cross.
    while (cpu.pointer(address + 2 * units, 2)[0] != 0 ||
           cpu.pointer(address + 2 * units, 2)[1] != 0)
        if (++units > LargestBlob / 2) throw EmulationError("a wide text has no end");
    appendMemory(out, cpu, address, 2 * (units + 1));
}

// Short sign-extends the low 16 bits, so 0xFFFF answers 0xFFFFFFFF; None always answers 0; every
// other kind keeps the low 32 bits.
std::uint32_t narrow(Answer answer, std::int64_t value) {
    switch (answer) {
    case Answer::Short: return std::uint32_t(std::int32_t(std::int16_t(value)));
    case Answer::None: return 0;
    default: return std::uint32_t(value);
    }
}
} // namespace

void WindowCallForwarder::appendIn(PayloadWriter& out, Emulator& cpu, const WindowCall& entry,
                                   const std::uint32_t* arguments, std::size_t i) {
    // BlockUnlock is handled before the null test: it sends the current bytes of the emulated copy
    // made for that block token, or absent when no copy exists.
    const Crossing crossing = entry.arguments[i];
    const std::uint32_t address = arguments[i];
    if (crossing == Crossing::BlockUnlock) {
        auto copy = copies.find(address);
        if (copy == copies.end()) return out.absent();
        return appendMemory(out, cpu, copy->second.address, copy->second.size);
    }
    // Null pointers cross as absent, and so do Name values below FirstNameAddress; the number
    // itself has already crossed as the argument's word in carryOut.
    if (address == 0 || (crossing == Crossing::Name && address < FirstNameAddress))
        return out.absent();
    switch (crossing) {
    case Crossing::Text:
    case Crossing::Name: return appendText(out, cpu, address);
    case Crossing::WideText: return appendWideText(out, cpu, address);
    case Crossing::CountedText: {
        // A negative count means the text is terminated, so its length is found by scanning.
        const std::int32_t count = std::int32_t(arguments[i + 1]);
        if (count < 0) return appendText(out, cpu, address);
        return appendMemory(out, cpu, address, std::uint32_t(count));
    }
    case Crossing::BitsIn: {
        const std::uint64_t bytes = bitmapBytes(arguments);
        if (bytes > LargestBlob) throw EmulationError("CreateBitmap's bits are too large");
        return appendMemory(out, cpu, address, std::uint32_t(bytes));
    }
    case Crossing::ClassIn: {
        // The structure crosses first, then its class name as a second blob, or absent when the
        // name is a number.
        appendMemory(out, cpu, address, sizeof(Class32));
        const std::uint32_t name = cpu.read32(address + offsetof(Class32, className));
        return name < FirstNameAddress ? out.absent() : appendText(out, cpu, name);
    }
    case Crossing::MediumIn: {
        // The releasing object crosses as its token.
        Medium32 medium;
        // Works on a local copy, so replacing the releaser with its token leaves the DLL's
        // structure unchanged.
        std::memcpy(&medium, cpu.pointer(address, sizeof medium), sizeof medium);
        if (medium.releaser != 0) medium.releaser = tokenOf(medium.releaser);
        return out.blob(&medium, sizeof medium);
    }
    default: return appendMemory(out, cpu, address, std::uint32_t(structureBytes32(crossing)));
    }
}

// What came out for argument `i`, written where the DLL pointed.
void WindowCallForwarder::placeOut(Emulator& cpu, const WindowCall& entry,
                                   const std::uint32_t* arguments, std::size_t i,
                                   const std::string& bytes) {
    const Crossing crossing = entry.arguments[i];
    const auto cutShort = [&] {
        return EmulationError(std::string("the answer to ") + entry.name + " was cut short");
    };
    // A token of 0 writes a null pointer; otherwise a new proxy is made holding one reference, the
    // one the DLL now owns.
    if (crossing == Crossing::InterfaceOut) {
        HandedObject handed;
        if (!readWhole(bytes, handed)) throw cutShort();
        return cpu.write32(arguments[i],
                           handed.token == 0 ? 0 : wrap(cpu, handed.token, handed.comInterface, 1));
    }
    if (crossing == Crossing::MediumOut) {
        Medium32 medium;
        if (!readWhole(bytes, medium)) throw cutShort();
        // The releasing object becomes the DLL's proxy of it.
        const std::uint32_t unknown = std::uint32_t(comInterfaceIndex("IUnknown"));
        // The releaser is wrapped as an IUnknown proxy holding one reference.
        if (medium.releaser != 0) medium.releaser = wrap(cpu, medium.releaser, unknown, 1);
        std::memcpy(cpu.pointer(arguments[i], sizeof medium), &medium, sizeof medium);
        return;
    }
    // Refuses an answer larger than the room the DLL gave, measured by roomOut, rather than
    // writing past its buffer.
    if (bytes.size() > roomOut(crossing, arguments, i))
        throw EmulationError(std::string("the answer to ") + entry.name +
                             " does not fit the DLL's buffer");
    std::memcpy(cpu.pointer(arguments[i], std::uint32_t(bytes.size())), bytes.data(), bytes.size());
}

void WindowCallForwarder::carryOut(std::size_t index, NativeCall& call) {
    const WindowCall& entry = windowCalls()[index];
    // AddRef, and a Release that is not the last, are answered by countsReference without any
    // request.
    if (isMethod(entry) && countsReference(index, call)) return;
    Emulator& cpu = call.emulator;
    const std::size_t count = entry.arguments.size();
    // The entry's argument count must not exceed 16, the size of this array.
    std::uint32_t arguments[16] = {};
    for (std::size_t i = 0; i < count; ++i)
        arguments[i] = call.argument(std::uint32_t(i));
    std::vector<char> payload;
    PayloadWriter out(payload);
    // All raw words go first, with a This argument turned into its token so the host sees its own
    // object; the pointed-to data follows as blobs in argument order, which the host reads in the
    // same order.
    for (std::size_t i = 0; i < count; ++i)
        out.word32(entry.arguments[i] == Crossing::This ? tokenOf(arguments[i]) : arguments[i]);
    for (std::size_t i = 0; i < count; ++i)
        if (carriesIn(entry.arguments[i])) appendIn(out, cpu, entry, arguments, i);
    MessageHeader request;
    request.kind = MessageKind::WindowCall;
    request.index = std::int32_t(index);
    Message answer;
    if (!ask(request, payload, answer))
        throw EmulationError(std::string(entry.name) +
                             " was called on a thread of the DLL's own, where no host waits");
    // On refusal, every non-null InOut interface pointer is set to null so the DLL holds no old
    // value, and the call answers the entry's refusedAnswer.
    if (answer.header.opcode != std::int32_t(CallStatus::CarriedOut)) {
        for (std::size_t i = 0; i < count; ++i)
            if (entry.arguments[i] == Crossing::InterfaceOut && arguments[i] != 0)
                cpu.write32(arguments[i], 0);
        return call.answer(entry.refusedAnswer);
    }
    PayloadReader in(answer.payload);
    std::string bytes;
    bool present = false;
    const auto next = [&] {
        if (!in.blob(bytes, present))
            throw EmulationError(std::string("the answer to ") + entry.name + " was cut short");
    };
    // The answer holds one blob for each argument that carries out, in order, and each is read
    // even when the DLL's pointer is null so the later blobs stay aligned; an absent blob writes
    // nothing.
    for (std::size_t i = 0; i < count; ++i) {
        if (!carriesOut(entry.arguments[i])) continue;
        next();
        if (present && arguments[i] != 0) placeOut(cpu, entry, arguments, i, bytes);
    }
    std::uint32_t result = narrow(entry.answer, answer.header.value);
    // After the host's answer, unlocked blocks lose a lock on their copy, and a released medium's
    // releaser proxy is dropped.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t address = arguments[i];
        if (entry.arguments[i] == Crossing::BlockUnlock) unlockCopy(cpu, address);
        // The medium's releasing object was the DLL's reference, which the release consumed.
        const std::uint32_t releaser = address + offsetof(Medium32, releaser);
        if (entry.arguments[i] == Crossing::MediumIn && address != 0 && cpu.read32(releaser))
            drop(cpu, cpu.read32(releaser));
    }
    // A locking call that succeeded carries one more blob with the block's bytes; the DLL is
    // answered with the address of the emulated copy, with arguments[0] as the block token.
    if (entry.answer == Answer::Locked && result != 0) {
        next();
        result = lockCopy(cpu, arguments[0], bytes);
    }
    // A Release that reached here was the last one, so the proxy and its 8 bytes go.
    if (isMethod(entry) && methodSlot(index) == ReleaseSlot) drop(cpu, call.argument(0));
    call.answer(result);
}

// AddRef, and a Release that leaves the DLL a reference, stay with the proxy.
bool WindowCallForwarder::countsReference(std::size_t index, NativeCall& call) {
    // Example: with held at 2, Release makes it 1, answers 1 and stays local; with held at 1, it
    // returns false so the Release is forwarded. AddRef is always answered locally.
    const std::size_t slot = methodSlot(index);
    if (slot != AddRefSlot && slot != ReleaseSlot) return false;
    auto proxy = proxies.find(call.argument(0));
    if (proxy == proxies.end())
        throw EmulationError("a COM method was called on an object the bridge did not hand out");
    Proxy& counted = proxy->second;
    if (slot == ReleaseSlot && counted.held <= 1) return false;
    counted.held += slot == AddRefSlot ? 1 : -1;
    call.answer(counted.held);
    return true;
}

std::uint32_t WindowCallForwarder::wrap(Emulator& cpu, std::uint32_t token, std::uint32_t interface,
                                        std::uint32_t held) {
    if (interface >= comInterfaces().size())
        throw EmulationError("the bridge handed out an object of an unknown interface");
    // The proxy is 8 bytes: its virtual table at offset 0 and its token at offset 4. held is 1 for
    // an object handed to the DLL and 0 for one only lent.
    const std::uint32_t proxy = cpu.allocate(8);
    cpu.write32(proxy, virtualTable(cpu, interface));
    cpu.write32(proxy + 4, token);
    proxies[proxy] = Proxy{token, held};
    return proxy;
}

// Throws for an address that is not a recorded proxy, so only objects the bridge handed out can
// cross as tokens.
std::uint32_t WindowCallForwarder::tokenOf(std::uint32_t proxy) const {
    auto found = proxies.find(proxy);
    if (found == proxies.end())
        throw EmulationError("a COM object crossed that the bridge did not hand out");
    return found->second.token;
}

void WindowCallForwarder::drop(Emulator& cpu, std::uint32_t proxy) {
    // Frees the memory only when the address was a recorded proxy, so dropping it a second time
    // does nothing.
    if (proxies.erase(proxy) != 0) cpu.heap().release(proxy);
}

std::uint32_t WindowCallForwarder::virtualTable(Emulator& cpu, std::uint32_t interface) {
    // One table is built for each interface and reused by all its proxies.
    if (auto found = tables.find(interface); found != tables.end()) return found->second;
    const ComInterface& methods = comInterfaces()[interface];
    const std::uint32_t table = cpu.allocate(4 * std::uint32_t(methods.count));
    for (std::size_t slot = 0; slot < methods.count; ++slot) {
        const std::size_t index = methods.first + slot;
        const WindowCall& entry = windowCalls()[index];
        // Each slot is a native function that runs carryOut with the method's window-call index,
        // taking 4 bytes of stack for each argument, the object itself included.
        cpu.write32(table + 4 * std::uint32_t(slot),
                    cpu.addNative(
                        std::string(methods.name) + "::" + entry.name,
                        [this, index](NativeCall& call) { carryOut(index, call); },
                        4 * std::uint32_t(entry.arguments.size())));
    }
    tables[interface] = table;
    return table;
}

std::uint32_t WindowCallForwarder::lockCopy(Emulator& cpu, std::uint32_t block,
                                            const std::string& bytes) {
    auto copy = copies.find(block);
    // Only the first lock of a block copies the bytes; later locks reuse that copy and ignore the
    // bytes they bring.
    if (copy == copies.end()) {
        if (bytes.size() > LargestBlob) throw EmulationError("a locked block is too large");
        const std::uint32_t size = std::uint32_t(bytes.size());
        // At least one byte is allocated, so an empty block still gets its own address.
        const std::uint32_t address = cpu.allocate(std::max<std::uint32_t>(size, 1));
        std::memcpy(cpu.pointer(address, size), bytes.data(), size);
        copy = copies.emplace(block, LockedCopy{address, size, 0}).first;
    }
    ++copy->second.locks;
    return copy->second.address;
}

void WindowCallForwarder::unlockCopy(Emulator& cpu, std::uint32_t block) {
    auto copy = copies.find(block);
    // Unknown blocks are ignored; the copy is freed and forgotten only when its last lock is
    // undone.
    if (copy == copies.end() || --copy->second.locks > 0) return;
    cpu.heap().release(copy->second.address);
    copies.erase(copy);
}

std::uint32_t WindowCallForwarder::callMethod(Emulator& cpu, std::uint32_t object,
                                              std::uint32_t slot, const std::vector<char>& payload,
                                              std::vector<char>& written) {
    std::vector<MethodCallArgument> given;
    if (!readMethodArguments(payload, given))
        throw EmulationError("a method call of the bridge's came malformed");
    // The object goes first as the this argument. Value arguments pass as they are, Lent ones as
    // new proxies holding no reference, and InOut ones as 4-byte cells holding their value.
    std::vector<std::uint32_t> arguments{object};
    std::vector<std::uint32_t> lent, inOut;
    for (const MethodCallArgument& argument : given) {
        switch (argument.kind) {
        case MethodArgument::Value: arguments.push_back(argument.value); break;
        case MethodArgument::Lent:
            arguments.push_back(
                argument.value == 0 ? 0 : wrap(cpu, argument.value, argument.comInterface, 0));
            if (argument.value != 0) lent.push_back(arguments.back());
            break;
        case MethodArgument::InOut: {
            const std::uint32_t cell = cpu.allocate(4);
            cpu.write32(cell, argument.value);
            inOut.push_back(cell);
            arguments.push_back(cell);
            break;
        }
        }
    }
    // The method's address is read from the object's virtual table at 4 bytes per slot.
    const std::uint32_t function = cpu.read32(cpu.read32(object) + 4 * slot);
    const std::uint32_t answer = cpu.call(function, arguments);
    MethodOutcome outcome;
    outcome.ran = true;
    // InOut values are read back in argument order, and their cells are freed.
    for (std::uint32_t cell : inOut) {
        outcome.inOut.push_back(cpu.read32(cell));
        cpu.heap().release(cell);
    }
    // A lent object the DLL did not keep ends with the call.
    for (std::uint32_t proxy : lent) {
        auto found = proxies.find(proxy);
        // A proxy whose held count is still 0 has its token reported as ended and is dropped; one
        // the DLL did AddRef stays.
        if (found == proxies.end() || found->second.held != 0) continue;
        outcome.ended.push_back(found->second.token);
        drop(cpu, proxy);
    }
    outcome.write(written);
    return answer;
}
