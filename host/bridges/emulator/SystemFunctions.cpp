/*
 * Holds the helpers the system and runtime handlers share: ending the emulation, reaching emulated
 * bytes, handing out handles, looking up modules, moving memory, heap allocation, and a printf
 * formatter over emulated arguments. Each helper works on a NativeCall's arguments and emulator
 * and the SystemState that all handlers share.
 */
#include "SystemFunctions.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Throwing unwinds out of the handler and the emulated call alike, so no handler goes on after
// this.
[[noreturn]] void stopWith(const std::string& message) { throw EmulationError(message); }

// Gives a host pointer to length bytes at an emulated address.
std::uint8_t* bytes(NativeCall& call, std::uint32_t address, std::uint32_t length) {
    return call.emulator.pointer(address, length);
}

// Handles step by 4 from the state's counter and are never reused; each call adds 4 before
// answering.
void newHandle(SystemState& state, NativeCall& call) { call.answer(state.nextHandle += 4); }

void answerTrue(SystemState&, NativeCall& call) { call.answer(1); }

void moduleByName(SystemState& state, NativeCall& call) {
    const std::uint32_t name = call.argument(0);
    // A null name answers 0 without a lookup.
    call.answer(name == 0 ? 0 : state.modules.moduleHandle(call.emulator.readText(name)));
}

void moduleByWideName(SystemState& state, NativeCall& call) {
    std::string name;
    for (std::uint32_t at = call.argument(0); at != 0 && *bytes(call, at, 2) != 0; at += 2)
        name += char(*bytes(call, at, 1));
    call.answer(call.argument(0) == 0 ? 0 : state.modules.moduleHandle(name));
}

// memcpy's regions must not overlap; moving as memmove does serves both.
void moveBytes(SystemState&, NativeCall& call) {
    const std::uint32_t length = call.argument(2);
    std::memmove(bytes(call, call.argument(0), length), bytes(call, call.argument(1), length),
                 length);
    // Answers the destination, as memcpy and memmove return it.
    call.answer(call.argument(0));
}

void answerZero(SystemState&, NativeCall& call) { call.answer(0); }

std::uint32_t allocateOrZero(SystemState& state, std::uint32_t size) {
    // Each heap allocation of the runtime handlers goes through here.
    return state.cpu.heap().allocate(size);
}

// printf's conversions over a format and arguments in emulated memory.
std::string formatEmulated(Emulator& cpu, std::uint32_t format, std::uint32_t arguments) {
    // arguments walks forward through emulated memory: 4 bytes for each int, pointer or character,
    // and 8 for each double or 64-bit integer.
    const std::string text = cpu.readText(format);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        std::string directive = "%";
        ++i;
        // Flag characters are copied into the directive, which host snprintf later uses.
        while (i < text.size() && std::strchr("-+ #0", text[i]))
            directive += text[i++];
        auto number = [&] {
            if (i < text.size() && text[i] == '*') {
                // A '*' width or precision is taken from the next argument and written into the
                // directive as digits, so the host sees a literal number.
                directive += std::to_string(std::int32_t(cpu.read32(arguments)));
                arguments += 4, ++i;
            }
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                directive += text[i++];
        };
        number();
        if (i < text.size() && text[i] == '.') directive += text[i++], number();
        bool wide = false;
        // Length modifiers are skipped. Only I64 and ll read 8 bytes, so %ld takes 4.
        while (i < text.size() && std::strchr("hlLIjzt36", text[i])) {
            if (text.compare(i, 3, "I64") == 0 || text.compare(i, 2, "ll") == 0) wide = true;
            i += text.compare(i, 3, "I64") == 0 ? 3 : 1;
        }
        // A format that ends inside a directive stops the output there.
        if (i >= text.size()) break;
        const char conversion = text[i];
        char piece[512];
        piece[0] = '\0';
        if (std::strchr("diuxXoc", conversion)) {
            std::uint64_t value = cpu.read32(arguments);
            if (wide) value |= std::uint64_t(cpu.read32(arguments + 4)) << 32;
            arguments += wide ? 8 : 4;
            // Integers are printed as the 64-bit kind; a character as itself.
            const std::string wideDirective = directive + "ll" + conversion;
            // Integers are widened to 64 bits. A signed 32-bit value is sign-extended first, so
            // 0xFFFFFFFF prints as -1 under %d.
            if (conversion == 'c')
                std::snprintf(piece, sizeof piece, (directive + 'c').c_str(), int(value & 0xFF));
            else if (conversion == 'd' || conversion == 'i')
                std::snprintf(piece, sizeof piece, wideDirective.c_str(),
                              (long long)(wide ? std::int64_t(value) : std::int32_t(value)));
            else
                std::snprintf(piece, sizeof piece, wideDirective.c_str(),
                              (unsigned long long)value);
        } else if (std::strchr("feEgGaA", conversion)) {
            double value;
            // Floating-point values are taken as 8-byte doubles, because variadic calls pass a
            // float as a double.
            std::memcpy(&value, cpu.pointer(arguments, 8), 8);
            arguments += 8;
            std::snprintf(piece, sizeof piece, (directive + conversion).c_str(), value);
        } else if (conversion == 's') {
            const std::uint32_t address = cpu.read32(arguments);
            arguments += 4;
            // A null string pointer prints "(null)" instead of being read.
            const std::string value = address == 0 ? "(null)" : cpu.readText(address);
            std::snprintf(piece, sizeof piece, (directive + 's').c_str(), value.c_str());
        } else if (conversion == 'p') {
            // %p always prints 8 uppercase hex digits and ignores any flags or width.
            std::snprintf(piece, sizeof piece, "%08X", cpu.read32(arguments));
            arguments += 4;
        } else if (conversion == '%') {
            // %% consumes no argument. Any unknown conversion adds nothing, and each piece is cut
            // to 511 characters.
            std::strcpy(piece, "%");
        }
        out += piece;
    }
    return out;
}

// All emulated output goes to the host's stderr.
void writeOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int compareEmulated(NativeCall& call, std::uint32_t a, std::uint32_t b, std::uint32_t limit,
                    bool ignoreCase) {
    for (std::uint32_t i = 0; i < limit; ++i) {
        // Bytes are compared as unsigned values. "ab" against "ac" answers -1 at index 1.
        int x = *bytes(call, a + i, 1), y = *bytes(call, b + i, 1);
        if (ignoreCase) x = std::tolower(x), y = std::tolower(y);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    // Reaching limit with no difference counts as equal, so a limit of 0 answers 0.
    return 0;
}
