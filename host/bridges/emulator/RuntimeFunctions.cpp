/*
 * Lists the C runtime functions an emulated DLL may import, each with how well it is covered and
 * the handler that runs in its place. A handler takes its arguments from the emulated call, works
 * on emulated memory through bytes or the emulator's text readers, and answers a 32-bit or double
 * result. Heap functions share the emulator's heap through allocateOrZero and heap().release.
 * Fatal runtime paths end the emulation with stopWith. Unavailable entries carry no handler at
 * all.
 */
#include "SystemFunctions.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// clang-format off
std::vector<SystemFunction> runtimeFunctions() {
    return {
    // --- start-up and process ---
    {"MSVCRT.DLL", "_initterm", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // The table runs from argument 0 up to, but not including, argument 1, in 4-byte steps.
         // From 0x1000 to 0x100C that is three slots. Zero slots are skipped, and each other slot
         // is called with no arguments.
         for (std::uint32_t at = c.argument(0); at < c.argument(1); at += 4)
             if (const std::uint32_t function = c.emulator.read32(at)) c.emulator.call(function, {});
     }},
    {"MSVCRT.DLL", "__setusermatherr", ImportCoverage::Implemented, 0, answerZero},
    {"MSVCRT.DLL", "_lock", ImportCoverage::Implemented, 0, answerZero},
    {"MSVCRT.DLL", "_unlock", ImportCoverage::Implemented, 0, answerZero},
    {"MSVCRT.DLL", "_errno", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(s.errnoAddress); }},
    {"MSVCRT.DLL", "_amsg_exit", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // stopWith throws, so this call never returns to the emulated code. The message number is
         // shown in decimal.
         stopWith("the emulated DLL's runtime gave up with message " + std::to_string(c.argument(0)));
     }},
    {"MSVCRT.DLL", "abort", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall&) { stopWith("the emulated DLL called abort"); }},
    {"MSVCRT.DLL", "exit", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // The code is shown as signed, so exit(-1) reads -1 rather than 4294967295.
         stopWith("the emulated DLL called exit(" + std::to_string(std::int32_t(c.argument(0))) + ")");
     }},
    {"MSVCRT.DLL", "setlocale", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(s.localeName); }},
    {"MSVCRT.DLL", "localeconv", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(s.lconvAddress); }},
    {"MSVCRT.DLL", "strerror", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(s.localeName + 2); }},
    // --- msvcrt: heap ---
    {"MSVCRT.DLL", "malloc", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) { c.answer(allocateOrZero(s, c.argument(0))); }},
    {"MSVCRT.DLL", "calloc", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         // The product is taken in 64 bits. A count and size of 0x10000 each make 2^32, which is
         // over the limit and answers 0 instead of wrapping to a small block.
         const std::uint64_t size = std::uint64_t(c.argument(0)) * c.argument(1);
         const std::uint32_t block = size > 0xFFFFFFFFu ? 0 : allocateOrZero(s, std::uint32_t(size));
         // The new block is cleared here, so calloc's zeroed memory does not depend on what the
         // heap hands out.
         if (block != 0) std::memset(bytes(c, block, std::uint32_t(size)), 0, size);
         c.answer(block);
     }},
    {"MSVCRT.DLL", "realloc", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         const std::uint32_t old = c.argument(0), size = c.argument(1);
         // A new block is always allocated. If that fails, the old block is left as it was and 0
         // is answered; an old pointer of 0 makes this a plain malloc.
         const std::uint32_t block = allocateOrZero(s, size);
         if (block != 0 && old != 0) {
             // Copies the smaller of the new size and the old block's size. Shrinking a 100-byte
             // block to 40 copies 40 bytes.
             const std::uint32_t keep = std::min(size, s.cpu.heap().blockSize(old));
             std::memcpy(bytes(c, block, keep), bytes(c, old, keep), keep);
             s.cpu.heap().release(old);
         }
         c.answer(block);
     }},
    {"MSVCRT.DLL", "free", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         // free(0) does nothing. Releasing an address the heap does not hold ends the emulation
         // and names the address.
         if (c.argument(0) != 0 && !s.cpu.heap().release(c.argument(0)))
             stopWith("the emulated DLL freed memory it does not own at " +
                      s.cpu.describe(c.argument(0)));
     }},
    {"MSVCRT.DLL", "_strdup", ImportCoverage::Implemented, 0,
     [](SystemState& s, NativeCall& c) {
         // The length includes the terminator, so "abc" copies 4 bytes.
         const std::uint32_t length = c.emulator.textLength(c.argument(0)) + 1;
         const std::uint32_t copy = allocateOrZero(s, length);
         if (copy != 0) std::memcpy(bytes(c, copy, length), bytes(c, c.argument(0), length), length);
         c.answer(copy);
     }},
    // --- msvcrt: memory and strings ---
    {"MSVCRT.DLL", "memcpy", ImportCoverage::Implemented, 0, moveBytes},
    {"MSVCRT.DLL", "memmove", ImportCoverage::Implemented, 0, moveBytes},
    {"MSVCRT.DLL", "memset", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // Only the low byte of the fill value is used, so 0x1FF fills with 0xFF.
         std::memset(bytes(c, c.argument(0), c.argument(2)), int(c.argument(1) & 0xFF), c.argument(2));
         c.answer(c.argument(0));
     }},
    {"MSVCRT.DLL", "memcmp", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t n = c.argument(2);
         const int order = std::memcmp(bytes(c, c.argument(0), n), bytes(c, c.argument(1), n), n);
         // The host result is reduced to -1, 0 or 1. As a 32-bit answer, -1 is 0xFFFFFFFF.
         c.answer(std::uint32_t(order < 0 ? -1 : order > 0));
     }},
    {"MSVCRT.DLL", "memchr", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t n = c.argument(2);
         const std::uint8_t* start = bytes(c, c.argument(0), n);
         const void* found = std::memchr(start, int(c.argument(1) & 0xFF), n);
         // The host pointer that is found becomes an emulated address again by adding its distance
         // from start to the original address.
         c.answer(found == nullptr ? 0 : c.argument(0) + std::uint32_t(static_cast<const std::uint8_t*>(found) - start));
     }},
    {"MSVCRT.DLL", "strlen", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) { c.answer(c.emulator.textLength(c.argument(0))); }},
    {"MSVCRT.DLL", "wcslen", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         std::uint32_t length = 0;
         while (*reinterpret_cast<std::uint16_t*>(bytes(c, c.argument(0) + 2 * length, 2)) != 0) ++length;
         c.answer(length);
     }},
    {"MSVCRT.DLL", "strcmp", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // 0xFFFFFFFF works as no limit: the comparison stops at the first difference or at a
         // terminator both strings share.
         c.answer(std::uint32_t(compareEmulated(c, c.argument(0), c.argument(1), 0xFFFFFFFFu, false)));
     }},
    {"MSVCRT.DLL", "strncmp", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         c.answer(std::uint32_t(compareEmulated(c, c.argument(0), c.argument(1), c.argument(2), false)));
     }},
    {"MSVCRT.DLL", "strchr", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t text = c.argument(0), length = c.emulator.textLength(text);
         const char wanted = char(c.argument(1) & 0xFF);
         // The loop includes the terminator's position, so searching for 0 answers the address of
         // the string's end, as C's strchr does.
         for (std::uint32_t i = 0; i <= length; ++i)
             if (char(*bytes(c, text + i, 1)) == wanted) return c.answer(text + i);
         c.answer(0);
     }},
    {"MSVCRT.DLL", "strrchr", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         const std::uint32_t text = c.argument(0), length = c.emulator.textLength(text);
         const char wanted = char(c.argument(1) & 0xFF);
         // 0 is answered first, then answered again at every match, so the final answer given is
         // the last match.
         c.answer(0);
         for (std::uint32_t i = 0; i <= length; ++i)
             if (char(*bytes(c, text + i, 1)) == wanted) c.answer(text + i);
     }},
    {"MSVCRT.DLL", "atoi", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // The text is copied to the host and converted there; the int result is passed back as
         // its 32-bit pattern.
         c.answer(std::uint32_t(std::atoi(c.emulator.readText(c.argument(0)).c_str())));
     }},
    {"MSVCRT.DLL", "_ultoa", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         std::uint32_t value = c.argument(0);
         const std::uint32_t radix = c.argument(2);
         // A radix outside 2 to 36 writes nothing and answers the buffer as it was.
         if (radix < 2 || radix > 36) return c.answer(c.argument(1));
         std::string digits;
         // Digits are built by inserting at the front, most significant first. 255 in radix 16
         // gives "ff", and the do-while makes 0 give "0".
         do digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % radix]);
         while ((value /= radix) != 0);
         // The terminator is copied too.
         std::memcpy(bytes(c, c.argument(1), std::uint32_t(digits.size() + 1)), digits.c_str(), digits.size() + 1);
         c.answer(c.argument(1));
     }},
    {"MSVCRT.DLL", "log10", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) { c.answerDouble(std::log10(c.doubleArgument(0))); }},
    // --- msvcrt: output, only on the runtime's error paths ---
    {"MSVCRT.DLL", "printf", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // The variadic arguments start at the stack address of the second argument, right after
         // the format.
         writeOut(formatEmulated(c.emulator, c.argument(0), c.argumentAddress(1)));
     }},
    {"MSVCRT.DLL", "fprintf", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // The stream argument is ignored, and all output goes to the host's stderr.
         writeOut(formatEmulated(c.emulator, c.argument(1), c.argumentAddress(2)));
     }},
    {"MSVCRT.DLL", "vfprintf", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // Argument 2 is already the address of the argument list, so it is passed as a value, not
         // through argumentAddress.
         writeOut(formatEmulated(c.emulator, c.argument(1), c.argument(2)));
     }},
    {"MSVCRT.DLL", "fputs", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) { writeOut(c.emulator.readText(c.argument(0))); }},
    {"MSVCRT.DLL", "fputc", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // Writes only the low byte of the character and answers it, masked to 0 to 255.
         writeOut(std::string(1, char(c.argument(0))));
         c.answer(c.argument(0) & 0xFF);
     }},
    {"MSVCRT.DLL", "fwrite", ImportCoverage::Implemented, 0,
     [](SystemState&, NativeCall& c) {
         // Size times count is taken in 64 bits. A product over 32 bits writes nothing and answers
         // 0; otherwise the full count is answered.
         const std::uint64_t size = std::uint64_t(c.argument(1)) * c.argument(2);
         if (size > 0xFFFFFFFFu) return c.answer(0);
         writeOut(std::string(reinterpret_cast<const char*>(bytes(c, c.argument(0), std::uint32_t(size))), size));
         c.answer(c.argument(2));
     }},
    // Threads of their own and setjmp are winpthreads' and the runtime's; the DLL's code never
    // starts a thread or jumps back.
    {"MSVCRT.DLL", "_beginthreadex", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "_endthreadex", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "_setjmp3", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "longjmp", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "_read", ImportCoverage::Unavailable, 0, nullptr},
    {"MSVCRT.DLL", "_close", ImportCoverage::Unavailable, 0, nullptr},
    };
}
// clang-format on
