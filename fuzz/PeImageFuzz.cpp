// Feeds any bytes to the emulator bridge's PE reader as the loader reads a DLL: the image, its
// imports and exports, its TLS directory and a move to another base. It must either refuse them
// with std::runtime_error or answer within what the file can hold: no more imports or exports
// than its bytes could store. Anything else aborts, as do the sanitizers; a walk in circles or a
// runaway allocation is libFuzzer's time-out or memory limit.

#include "PeImage.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
// Where the loader puts a DLL whose preferred base is taken: every relocation is applied.
constexpr std::uint32_t Moved = 0x10000;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "PE reader: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        PeImage image(std::vector<std::uint8_t>(data, data + size));
        // Each import takes a 4-byte entry of its table, each export a 4-byte name pointer.
        require(image.imports().size() <= size / 4, "more imports than the file can hold");
        require(image.exports().size() <= size / 4, "more exports than the file can hold");
        if (image.hasTls()) image.tls();
        image.relocate(image.preferredBase() + Moved);
    } catch (const std::runtime_error&) {
        // a refusal is a right answer for malformed bytes
    }
    return 0;
}
