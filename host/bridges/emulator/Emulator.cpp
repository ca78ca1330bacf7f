/*
 * Runs 32-bit x86 code on the Unicorn engine in an address space laid out like a single Windows
 * thread. Host memory regions from mmap back the emulated memory: a system page holding the GDT,
 * thread block, process block, TLS array and two return stubs, a stack and a general heap. Native
 * functions are int3 slots. run loops on uc_emu_start; on each breakpoint stop it hands the stack
 * to that native, which sets EAX and EDX or a double, then resumes, until execution reaches
 * ReturnToHost. The hooks record why the engine stopped in `stop`, and fail turns that record into
 * an EmulationError. Calls made from inside a native save and restore the waiting code's
 * registers.
 */
#include "Emulator.h"

#include "TokenRanges.h"

#include <cstring>
#include <sstream>
#include <sys/mman.h>

namespace {

// Regions, region sizes and native pages are all handled in whole 4 KiB pages.
constexpr std::uint32_t PageSize = 0x1000;
// Native functions live here, 16 bytes apart, on pages filled with int3: the breakpoint stops
// the processor. A jump to unmapped memory would stop it too, but the emulator translates a
// fresh block for every such fetch and keeps its code until its whole cache is full (about 200
// bytes a call, hundreds of megabytes in all), while int3's block is translated once.
constexpr std::uint32_t NativeBase = NativeFunctions.first;
constexpr std::uint32_t NativeSpacing = NativeFunctions.spacing;
// Slot 0, the end of a call from the host, stays unmapped: the emulator stops there by itself,
// and afterwards drops the translated code around it, which must not be a native's.
constexpr std::uint32_t ReturnToHost = NativeBase;
constexpr std::uint32_t FirstNative = NativeBase + 0x1000; // slot 1
constexpr std::uint64_t NativeEnd = NativeFunctions.end();
constexpr std::uint8_t Breakpoint = 0xCC; // int3
constexpr std::uint32_t BreakpointInterrupt = 3;
constexpr std::uint32_t SystemBase = 0x00010000u; // GDT, thread block, process block, stubs
constexpr std::uint32_t SystemSize = 0x10000u;
constexpr std::uint32_t StackBase = 0x00100000u;
constexpr std::uint32_t StackSize = 0x00100000u;
constexpr std::uint32_t HeapBase = 0x10000000u;
constexpr std::uint32_t HeapSize = 0x10000000u;
// Where mapRegion starts searching when a preferred base is misaligned or taken.
constexpr std::uint32_t SearchStart = 0x40000000u;
// Region bases are kept at 64 KiB steps, both for the preferred base check and for the search.
constexpr std::uint32_t RegionGranule = 0x10000u;

// Offsets in the system page.
constexpr std::uint32_t GdtOffset = 0x0;
// These offsets are all inside the one SystemSize region mapped at SystemBase, so pointer finds
// each of them in a single region.
constexpr std::uint32_t ThreadOffset = 0x1000;
constexpr std::uint32_t ProcessOffset = 0x3000;
constexpr std::uint32_t StubOffset = 0x4000;
constexpr std::uint32_t TlsArrayOffset = 0x5000;
// Apart from the stubs: a store into a page of translated code would make the emulator
// translate that code again on every call.
constexpr std::uint32_t ResultOffset = 0x6000;
// Caps addStaticTlsBlock: the array has 64 four-byte slots, so it ends 0x100 bytes after
// TlsArrayOffset.
constexpr std::uint32_t TlsArrayEntries = 64;

// A fresh Windows thread: SSE rounds to nearest with every exception masked and no flush to
// zero; the x87 unit works in double precision.
constexpr std::uint32_t FreshMxcsr = 0x1F80;
constexpr std::uint32_t FreshFpuControl = 0x027F;
constexpr std::uint32_t Cr4SseEnabled = 0x600; // OSFXSR and OSXMMEXCPT

// The kinds of stop recorded by the hooks in `stop`. A zeroed `stop` means neither hook fired.
constexpr int StopNative = 1;
constexpr int StopFault = 2;
constexpr int StopInterrupt = 3;

// Segment descriptors of the small GDT: flat 32-bit code and data for the ordinary segment
// registers (a 16-bit stack segment would wrap the stack pointer at 64 KiB), and fs on the
// thread block, as Windows sets it.
constexpr std::uint64_t AccessCode = 0x9A;  // present, privilege 0, code, readable
constexpr std::uint64_t AccessData = 0x92;  // present, privilege 0, data, writable
constexpr std::uint64_t FlagsPages32 = 0xC; // 4 KiB granularity, 32-bit
constexpr std::uint64_t FlagsBytes32 = 0x4; // byte granularity, 32-bit
// A selector is the GDT index shifted left by three, with table bit and privilege 0: thread 8,
// code 16, data 24.
constexpr std::uint32_t SelectorThread = 1 << 3;
constexpr std::uint32_t SelectorCode = 2 << 3;
constexpr std::uint32_t SelectorData = 3 << 3;

std::uint64_t segmentDescriptor(std::uint32_t base, std::uint32_t limit, std::uint64_t access,
                                std::uint64_t flags) {
    // Packs an x86 descriptor. The limit's low 16 bits go in bits 0 to 15, the base's low 24 bits
    // in 16 to 39, access in 40 to 47, the limit's top 4 bits in 48 to 51, flags in 52 to 55 and
    // the base's top byte in 56 to 63. With 4 KiB granularity, limit 0xFFFFF covers all 4 GiB; the
    // thread segment's byte-granular 0xFFF covers 4 KiB.
    return (limit & 0xFFFF) | std::uint64_t(base & 0xFFFFFF) << 16 | access << 40 |
           std::uint64_t((limit >> 16) & 0xF) << 48 | flags << 52 | std::uint64_t(base >> 24) << 56;
}

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex;
    // Pads to eight digits: 0x1000 prints as "0x00001000". Wider values print in full.
    text.width(8);
    text.fill('0');
    text << value;
    return text.str();
}

const char* accessName(int type) {
    switch (type) {
    case UC_MEM_READ_UNMAPPED: return "read of";
    case UC_MEM_WRITE_UNMAPPED: return "write to";
    // Any other unmapped access, which in practice is an instruction fetch, falls here.
    default: return "jump to";
    }
}

} // namespace

std::uint32_t Emulator::nativeIndex(std::uint32_t address) const {
    // Slot 0 is ReturnToHost, so the first native slot, FirstNative, is index 1 and matches
    // natives[1]. An address between slots, below FirstNative or past the last added native gives
    // 0. For example, FirstNative + 2 * NativeSpacing gives 3, but only once natives holds at
    // least four entries.
    if (address < FirstNative || (address - FirstNative) % NativeSpacing != 0) return 0;
    const std::uint32_t index = (address - FirstNative) / NativeSpacing + 1;
    return index < natives.size() ? index : 0;
}

std::uint32_t NativeCall::argument(std::uint32_t index) const {
    return emulator.read32(argumentAddress(index));
}

double NativeCall::doubleArgument(std::uint32_t index) const {
    double value;
    // A double argument spans two stack words, so its eight bytes are read straight from the
    // argument's address.
    std::memcpy(&value, emulator.pointer(argumentAddress(index), 8), 8);
    return value;
}

Emulator::Emulator(std::uint64_t instructionLimit) : instructionLimit(instructionLimit) {
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &engine) != UC_ERR_OK)
        throw EmulationError("cannot start the x86 emulator");
    uc_hook hook;
    // In Unicorn a begin of 1 above an end of 0 makes the hook cover the whole address space. One
    // local handle serves both hooks because they are never removed on their own; uc_close drops
    // them.
    uc_hook_add(engine, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(&onUnmapped), this, 1,
                0);
    uc_hook_add(engine, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&onInterrupt), this, 1, 0);
    // A placeholder entry, so natives[i] is the function of slot i and index 0 stays reserved for
    // the return to the host.
    natives.push_back({"the host", nullptr, 0});
    // The fixed regions are mapped before setUpThread, which writes into the system page and takes
    // the stack's top.
    systemPage = mapRegion(SystemBase, SystemSize);
    stackTop = mapRegion(StackBase, StackSize) + StackSize;
    generalHeap = std::make_unique<EmulatedHeap>(mapRegion(HeapBase, HeapSize), HeapSize);
    setUpThread();
}

Emulator::~Emulator() {
    // The engine is closed before the host memory under its mappings is released.
    uc_close(engine);
    for (const Region& region : regions)
        munmap(region.memory, region.size);
    for (void* page : nativePages)
        munmap(page, PageSize);
}

void Emulator::setUpThread() {
    threadBlockAddress = systemPage + ThreadOffset;
    const std::uint32_t process = systemPage + ProcessOffset;
    tlsArray = systemPage + TlsArrayOffset;
    // The words that follow record the stack's top and bottom, the block's own address, the
    // process and thread ids, the TLS array and the process block.
    write32(threadBlockAddress + 0x00, 0xFFFFFFFFu); // no exception handler registered
    write32(threadBlockAddress + 0x04, stackTop);
    write32(threadBlockAddress + 0x08, stackTop - StackSize);
    write32(threadBlockAddress + 0x18, threadBlockAddress);
    write32(threadBlockAddress + 0x20, 1); // process id
    write32(threadBlockAddress + 0x24, 1); // thread id
    write32(threadBlockAddress + 0x2C, tlsArray);
    write32(threadBlockAddress + 0x30, process);

    const std::uint64_t descriptors[4] = {
        0, segmentDescriptor(threadBlockAddress, 0xFFF, AccessData, FlagsBytes32),
        segmentDescriptor(0, 0xFFFFF, AccessCode, FlagsPages32),
        segmentDescriptor(0, 0xFFFFF, AccessData, FlagsPages32)};
    // Entry 0 stays null as x86 requires. The order of the other three entries fixes the selectors
    // SelectorThread, SelectorCode and SelectorData.
    std::memcpy(pointer(systemPage + GdtOffset, sizeof descriptors), descriptors,
                sizeof descriptors);
    // The GDT limit is the table's size minus one: 4 entries of 8 bytes give 31.
    uc_x86_mmr gdtr{0, systemPage + GdtOffset, sizeof descriptors - 1, 0};
    uc_reg_write(engine, UC_X86_REG_GDTR, &gdtr);
    const std::pair<int, std::uint32_t> segments[] = {
        {UC_X86_REG_CS, SelectorCode}, {UC_X86_REG_SS, SelectorData},
        {UC_X86_REG_DS, SelectorData}, {UC_X86_REG_ES, SelectorData},
        {UC_X86_REG_GS, SelectorData}, {UC_X86_REG_FS, SelectorThread}};
    for (const auto& [segment, selector] : segments)
        if (uc_reg_write(engine, segment, &selector) != UC_ERR_OK)
            throw EmulationError("cannot set up the emulated thread's segments");

    // CR4 is ORed rather than overwritten, so bits Unicorn already set are kept.
    std::uint32_t cr4 = reg(UC_X86_REG_CR4) | Cr4SseEnabled;
    setReg(UC_X86_REG_CR4, cr4);
    setReg(UC_X86_REG_MXCSR, FreshMxcsr);
    setReg(UC_X86_REG_FPCW, FreshFpuControl);

    // fstp dword [slot]; push ReturnToHost; ret -- the host's end of a call returning a float.
    resultSlot = systemPage + ResultOffset;
    floatReturnStub = systemPage + StubOffset;
    // The float stub gets the result slot's address patched in at byte 2 and ReturnToHost at byte
    // 7, as the code comment above describes.
    std::uint8_t* code = pointer(floatReturnStub, 16);
    const std::uint8_t floatCode[] = {0xD9, 0x1D, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xC3};
    std::memcpy(code, floatCode, sizeof floatCode);
    std::memcpy(code + 2, &resultSlot, 4);
    std::memcpy(code + 7, &ReturnToHost, 4);
    // fld qword [slot]; ret -- a native function's double handed back to its emulated caller.
    doubleReturnStub = floatReturnStub + 0x20;
    code = pointer(doubleReturnStub, 16);
    const std::uint8_t doubleCode[] = {0xDD, 0x05, 0, 0, 0, 0, 0xC3};
    std::memcpy(code, doubleCode, sizeof doubleCode);
    std::memcpy(code + 2, &resultSlot, 4);
}

std::uint32_t Emulator::reg(int id) {
    // Starts at 0, so a register read that fails gives 0 rather than garbage.
    std::uint32_t value = 0;
    uc_reg_read(engine, id, &value);
    return value;
}

void Emulator::setReg(int id, std::uint32_t value) { uc_reg_write(engine, id, &value); }

bool Emulator::isFree(std::uint32_t base, std::uint32_t size) const {
    // The end is computed in 64 bits, so a range reaching the top of the 32-bit space cannot wrap.
    // Address 0 is never handed out, which keeps null unmapped.
    const std::uint64_t end = std::uint64_t(base) + size;
    if (base == 0 || end > EmulatedMemoryEnd) return false;
    for (const Region& region : regions)
        if (base < std::uint64_t(region.base) + region.size && region.base < end) return false;
    return true;
}

std::uint32_t Emulator::mapRegion(std::uint32_t preferred, std::uint32_t size) {
    // Rounds up to whole pages: 0x1234 becomes 0x2000.
    size = (size + PageSize - 1) & ~(PageSize - 1);
    std::uint32_t base = preferred;
    // The preferred base is used only if it is 64 KiB aligned and the whole range is free.
    // Otherwise the search walks up from SearchStart in 64 KiB steps and throws once the next step
    // could not fit below EmulatedMemoryEnd.
    if (preferred % RegionGranule != 0 || !isFree(preferred, size)) {
        base = SearchStart;
        while (!isFree(base, size)) {
            if (std::uint64_t(base) + size + RegionGranule > EmulatedMemoryEnd)
                throw EmulationError("emulated address space exhausted");
            base += RegionGranule;
        }
    }
    // An anonymous mapping starts zero-filled, so every fresh region reads as zeros.
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw EmulationError("out of memory for emulated memory");
    if (uc_mem_map_ptr(engine, base, size, UC_PROT_ALL, memory) != UC_ERR_OK) {
        munmap(memory, size);
        throw EmulationError("cannot map emulated memory at " + hex(base));
    }
    // Each region is recorded for pointer's lookups and for munmap in the destructor. The native
    // pages are kept apart in nativePages, so pointer never reaches them.
    regions.push_back({base, size, static_cast<std::uint8_t*>(memory)});
    return base;
}

std::uint8_t* Emulator::pointer(std::uint32_t address, std::uint32_t length) {
    // The whole range must lie inside a single region. A range that straddles two adjacent mapped
    // regions still throws.
    for (const Region& region : regions)
        if (address >= region.base &&
            std::uint64_t(address) + length <= std::uint64_t(region.base) + region.size)
            return region.memory + (address - region.base);
    throw EmulationError("the range " + hex(address) + " + " + std::to_string(length) +
                         " lies outside emulated memory");
}

std::uint32_t Emulator::read32(std::uint32_t address) {
    std::uint32_t value;
    std::memcpy(&value, pointer(address, 4), 4);
    return value;
}

void Emulator::write32(std::uint32_t address, std::uint32_t value) {
    std::memcpy(pointer(address, 4), &value, 4);
}

std::uint32_t Emulator::textLength(std::uint32_t address, std::uint32_t limit) {
    for (std::uint32_t length = 0;; ++length) {
        // Each byte is looked up on its own, so a text running off the end of a region throws for
        // the range rather than reading past it. A limit of 0 throws at once.
        if (length == limit) throw EmulationError("a text at " + hex(address) + " has no end");
        if (*pointer(address + length, 1) == 0) return length;
    }
}

std::string Emulator::readText(std::uint32_t address, std::uint32_t limit) {
    const std::uint32_t length = textLength(address, limit);
    // The terminator is not copied: a text of length 3 gives a 3-character string.
    return std::string(reinterpret_cast<const char*>(pointer(address, length)), length);
}

std::uint32_t Emulator::allocate(std::uint32_t size) {
    const std::uint32_t block = generalHeap->allocate(size);
    // The heap answers 0 when it has no room, and that answer becomes an EmulationError.
    if (block == 0) throw EmulationError("the emulated heap is exhausted");
    return block;
}

std::uint32_t Emulator::storeText(const std::string& text) {
    // Includes the terminator: "abc" takes 4 bytes.
    const std::uint32_t address = allocate(std::uint32_t(text.size() + 1));
    std::memcpy(pointer(address, std::uint32_t(text.size() + 1)), text.c_str(), text.size() + 1);
    return address;
}

std::uint32_t Emulator::addNative(const std::string& name, NativeFunction function,
                                  std::uint32_t poppedBytes) {
    // The address follows from the count of natives already added: the first native added, when
    // natives holds only the placeholder, gets FirstNative.
    const std::uint32_t address = FirstNative + NativeSpacing * std::uint32_t(natives.size() - 1);
    if (address >= NativeEnd) throw EmulationError("too many native functions");
    const std::uint32_t page = address & ~(PageSize - 1);
    // A slot that starts a page brings a fresh page filled with int3, mapped read and execute
    // only, so every slot on it breaks at once.
    if (address == page) {
        void* memory =
            mmap(nullptr, PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw EmulationError("out of memory for native functions");
        std::memset(memory, Breakpoint, PageSize);
        if (uc_mem_map_ptr(engine, page, PageSize, UC_PROT_READ | UC_PROT_EXEC, memory) !=
            UC_ERR_OK) {
            munmap(memory, PageSize);
            throw EmulationError("cannot map the native functions' page at " + hex(page));
        }
        nativePages.push_back(memory);
    }
    natives.push_back({name, std::move(function), poppedBytes});
    addSymbol(address, name);
    return address;
}

void Emulator::addSymbol(std::uint32_t address, const std::string& name) {
    // A later symbol at the same address replaces the earlier name.
    symbols[address] = name;
}

std::string Emulator::describe(std::uint32_t address) const {
    // upper_bound finds the first symbol above the address, and the one before it is the nearest
    // at or below. With "a.dll" at 0x10001000, address 0x10001234 gives "a.dll+0x234".
    auto above = symbols.upper_bound(address);
    if (above == symbols.begin()) return "no known symbol";
    const auto& [start, name] = *std::prev(above);
    if (start == address) return name;
    std::ostringstream text;
    text << name << "+0x" << std::hex << (address - start);
    return text.str();
}

std::uint32_t Emulator::addStaticTlsBlock(std::uint32_t block) {
    if (tlsCount == TlsArrayEntries) throw EmulationError("too many modules with TLS");
    // The block goes into the next free slot of the TLS array, and the slot number is returned for
    // the module's index variable.
    write32(tlsArray + 4 * tlsCount, block);
    return tlsCount++;
}

bool Emulator::onUnmapped(uc_engine* engine, uc_mem_type type, std::uint64_t address, int,
                          std::int64_t, void* self) {
    auto* emulator = static_cast<Emulator*>(self);
    std::uint32_t instruction = 0;
    uc_reg_read(engine, UC_X86_REG_EIP, &instruction);
    // Returning false makes Unicorn treat the access as an error and end uc_emu_start; run then
    // sees kind StopFault.
    emulator->stop = {StopFault, address, instruction, type};
    return false;
}

void Emulator::onInterrupt(uc_engine* engine, std::uint32_t number, void* self) {
    auto* emulator = static_cast<Emulator*>(self);
    std::uint32_t instruction = 0;
    uc_reg_read(engine, UC_X86_REG_EIP, &instruction);
    // The breakpoint has run: the native function's slot is the byte before.
    if (number == BreakpointInterrupt && emulator->nativeIndex(instruction - 1) != 0)
        emulator->stop = {StopNative, instruction - 1u, instruction, 0};
    else
        emulator->stop = {StopInterrupt, number, instruction, 0};
    uc_emu_stop(engine);
}

void Emulator::fail(int result) {
    const std::uint32_t at = reg(UC_X86_REG_EIP);
    std::string message;
    // The message is chosen by stop kind. With no hook fired, an OK result means uc_emu_start
    // ended on its instruction count without reaching ReturnToHost; any other result is Unicorn's
    // own error.
    if (stop.kind == StopInterrupt)
        message = "emulated code raised interrupt " + std::to_string(stop.address) + " at " +
                  hex(stop.instruction) + " (" + describe(stop.instruction) + ")";
    else if (stop.kind == StopFault)
        message = std::string("emulated ") + accessName(stop.access) + " unmapped memory at " +
                  hex(stop.address) + " (nearest symbol " + describe(std::uint32_t(stop.address)) +
                  ") by the instruction at " + hex(stop.instruction) + " (" +
                  describe(stop.instruction) + ")";
    else if (result == UC_ERR_OK)
        message = "an emulated call ran past " + std::to_string(instructionLimit) +
                  " instructions without returning; stopped at " + hex(at) + " (" + describe(at) +
                  ")";
    else
        message = std::string("emulated code stopped: ") + uc_strerror(uc_err(result)) + " at " +
                  hex(at) + " (" + describe(at) + ")";
    throw EmulationError(message);
}

void Emulator::runNative(std::uint32_t index) {
    const Native& native = natives[index];
    // At a native's slot ESP points at the return address, with the arguments above it; NativeCall
    // reads them from there.
    const std::uint32_t stackPointer = reg(UC_X86_REG_ESP);
    NativeCall call(*this, stackPointer);
    native.function(call);
    if (call.returnsDouble) {
        std::memcpy(pointer(resultSlot, 8), &call.floating, 8);
        // A double is handed back through the stub, which loads it from the slot and then returns.
        // ESP is left as it is, so the stub's ret pops the caller's return address.
        setReg(UC_X86_REG_EIP, doubleReturnStub);
        return;
    }
    setReg(UC_X86_REG_EAX, call.low);
    setReg(UC_X86_REG_EDX, call.high);
    setReg(UC_X86_REG_EIP, read32(stackPointer));
    // Pops the return address and then poppedBytes more. A native declared with 8 popped bytes,
    // two arguments, moves ESP up by 12.
    setReg(UC_X86_REG_ESP, stackPointer + 4 + native.poppedBytes);
}

std::uint32_t Emulator::run(std::uint32_t function, const std::uint32_t* arguments,
                            std::size_t count, std::uint32_t returnAddress) {
    // A call made while emulated code waits for a native function saves what that code needs
    // to go on, and builds its frame below the waiting code's stack.
    static constexpr int Saved[] = {UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_EBX,
                                    UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EIP};
    std::uint32_t saved[std::size(Saved)];
    for (std::size_t i = 0; i < std::size(Saved); ++i)
        saved[i] = reg(Saved[i]);
    // A nested call starts 128 bytes below the waiting code's ESP, so its frame does not overwrite
    // what that code still holds on its stack.
    const std::uint32_t top = callDepth == 0 ? stackTop : reg(UC_X86_REG_ESP) - 128;
    // The arguments sit upward from a 16-byte aligned address, with the return address just below.
    // For a top of 0x200000 and two arguments they occupy 0x1FFFF0 and 0x1FFFF4, and the return
    // address is at 0x1FFFEC.
    std::uint32_t stackPointer = (top - 4 * std::uint32_t(count)) & ~15u;
    for (std::size_t i = 0; i < count; ++i)
        write32(stackPointer + 4 * std::uint32_t(i), arguments[i]);
    stackPointer -= 4;
    write32(stackPointer, returnAddress);
    setReg(UC_X86_REG_ESP, stackPointer);

    struct Depth {
        std::uint32_t& depth;
        Emulator& emulator;
        const std::uint32_t* saved;
        // Runs on every exit, including when fail throws, so the depth and the waiting code's
        // registers are always restored.
        ~Depth() {
            --depth;
            for (std::size_t i = 0; i < std::size(Saved); ++i)
                emulator.setReg(Saved[i], saved[i]);
        }
    } depth{++callDepth, *this, saved};

    std::uint32_t at = function;
    for (;;) {
        stop = {};
        // Reaching the host's return address ends the run cleanly, without a fault.
        const uc_err result = uc_emu_start(engine, at, ReturnToHost, 0, instructionLimit);
        if (result == UC_ERR_OK && reg(UC_X86_REG_EIP) == ReturnToHost) break;
        if (stop.kind != StopNative) fail(result);
        // The native sets EIP, either to its caller's return address or to the double stub, and
        // the loop resumes there.
        runNative(nativeIndex(std::uint32_t(stop.address)));
        at = reg(UC_X86_REG_EIP);
    }
    // EAX is read before the guard restores the saved registers; EAX is not among them.
    return reg(UC_X86_REG_EAX);
}

std::uint32_t Emulator::call(std::uint32_t function,
                             std::initializer_list<std::uint32_t> arguments) {
    return run(function, arguments.begin(), arguments.size(), ReturnToHost);
}

std::uint32_t Emulator::call(std::uint32_t function, const std::vector<std::uint32_t>& arguments) {
    return run(function, arguments.data(), arguments.size(), ReturnToHost);
}

float Emulator::callReturningFloat(std::uint32_t function,
                                   std::initializer_list<std::uint32_t> arguments) {
    // The called function returns into the float stub, which stores its float into the result slot
    // and then returns to ReturnToHost, where run ends.
    run(function, arguments.begin(), arguments.size(), floatReturnStub);
    float value;
    std::memcpy(&value, pointer(resultSlot, 4), 4);
    return value;
}
