#pragma once

// An x86-32 processor with its own memory, running Windows code inside this 64-bit process.
// Native functions (the system imports and the host's callback) sit at addresses whose code is a
// breakpoint: a jump there stops the processor, the native function runs with the emulated
// stack as its arguments, and execution goes on at the caller's return address. So a native
// function may itself call emulated code, to any depth, without re-entering the processor.
//
// One emulator is not thread-safe: its owner serialises every call into it.

#include "EmulatedHeap.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

// Anything that went wrong while running emulated code: a fault, a runaway call, an import that
// cannot run here. The emulated call that raised it is abandoned.
class EmulationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Emulator;

// One call of a native function from emulated code: its stack arguments and its result.
class NativeCall {
public:
    NativeCall(Emulator& emulator, std::uint32_t stackPointer)
        : emulator(emulator), stackPointer(stackPointer) {}

    std::uint32_t argument(std::uint32_t index) const;
    std::uint32_t argumentAddress(std::uint32_t index) const {
        return stackPointer + 4 + 4 * index;
    }
    double doubleArgument(std::uint32_t index) const; // a double spanning slots index and index+1
    void answer(std::uint32_t value) { low = value; }
    void answer64(std::uint64_t value) {
        low = std::uint32_t(value), high = std::uint32_t(value >> 32);
    }
    // A double comes back on the x87 stack, as 32-bit C functions return it.
    void answerDouble(double value) { floating = value, returnsDouble = true; }

    Emulator& emulator;
    const std::uint32_t stackPointer; // at the return address
    std::uint32_t low{0};
    std::uint32_t high{0};
    double floating{0.0};
    bool returnsDouble{false};
};

using NativeFunction = std::function<void(NativeCall&)>;

class Emulator {
public:
    // Each uninterrupted stretch of emulated code may run at most this many instructions.
    static constexpr std::uint64_t DefaultInstructionLimit = 2'000'000'000;

    explicit Emulator(std::uint64_t instructionLimit = DefaultInstructionLimit);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // --- memory ---
    // Maps `size` bytes, readable, writable and executable, at `preferred` when that range is
    // free and otherwise at the lowest free range; returns the base.
    std::uint32_t mapRegion(std::uint32_t preferred, std::uint32_t size);
    // The native address of emulated memory; throws EmulationError unless the whole range is
    // mapped.
    std::uint8_t* pointer(std::uint32_t address, std::uint32_t length);
    std::uint32_t read32(std::uint32_t address);
    void write32(std::uint32_t address, std::uint32_t value);
    // A zero-terminated text of at most `limit` bytes before its terminator.
    std::string readText(std::uint32_t address, std::uint32_t limit = 1u << 20);
    std::uint32_t textLength(std::uint32_t address, std::uint32_t limit = 1u << 20);
    EmulatedHeap& heap() { return *generalHeap; }
    std::uint32_t allocate(std::uint32_t size); // throws when the heap is exhausted
    std::uint32_t storeText(const std::string& text);

    // --- native functions and names ---
    // `poppedBytes` is what the function removes from the stack besides the return address (its
    // arguments when it is stdcall, 0 for cdecl).
    std::uint32_t addNative(const std::string& name, NativeFunction function,
                            std::uint32_t poppedBytes);
    void addSymbol(std::uint32_t address, const std::string& name);
    // "name+0x1c" for the nearest known symbol at or below the address.
    std::string describe(std::uint32_t address) const;

    // --- the thread ---
    std::uint32_t threadBlock() const { return threadBlockAddress; }
    // The array that static TLS blocks hang from, one entry per module that has them.
    std::uint32_t addStaticTlsBlock(std::uint32_t block);

    // --- calls into emulated code (cdecl unless the callee pops its own arguments) ---
    std::uint32_t call(std::uint32_t function, std::initializer_list<std::uint32_t> arguments);
    std::uint32_t call(std::uint32_t function, const std::vector<std::uint32_t>& arguments);
    // For a function returning a float on the x87 stack; pops it, as callers must.
    float callReturningFloat(std::uint32_t function,
                             std::initializer_list<std::uint32_t> arguments);

private:
    struct Region {
        std::uint32_t base;
        std::uint32_t size;
        std::uint8_t* memory;
    };
    struct Native {
        std::string name;
        NativeFunction function;
        std::uint32_t poppedBytes;
    };
    struct Stop {
        int kind{0}; // what the hooks saw last
        std::uint64_t address{0};
        std::uint32_t instruction{0};
        int access{0}; // for a fault: read, write or fetch
    };

    void setUpThread();
    bool isFree(std::uint32_t base, std::uint32_t size) const;
    std::uint32_t run(std::uint32_t function, const std::uint32_t* arguments, std::size_t count,
                      std::uint32_t returnAddress);
    void runNative(std::uint32_t index);
    // The native function whose slot the address is; 0 (the host) for any other address.
    std::uint32_t nativeIndex(std::uint32_t address) const;
    [[noreturn]] void fail(int result);
    std::uint32_t reg(int id);
    void setReg(int id, std::uint32_t value);
    static bool onUnmapped(uc_engine* engine, uc_mem_type type, std::uint64_t address, int size,
                           std::int64_t value, void* self);
    static void onInterrupt(uc_engine* engine, std::uint32_t number, void* self);

    uc_engine* engine{nullptr};
    std::uint64_t instructionLimit;
    std::vector<Region> regions;
    std::vector<Native> natives;
    std::vector<void*> nativePages; // the breakpoints that stand for them, one page each
    std::map<std::uint32_t, std::string> symbols;
    std::unique_ptr<EmulatedHeap> generalHeap;
    std::uint32_t systemPage{0};
    std::uint32_t threadBlockAddress{0};
    std::uint32_t tlsArray{0};
    std::uint32_t tlsCount{0};
    std::uint32_t stackTop{0};
    std::uint32_t floatReturnStub{0};
    std::uint32_t doubleReturnStub{0};
    std::uint32_t resultSlot{0};
    std::uint32_t callDepth{0};
    Stop stop;
};
