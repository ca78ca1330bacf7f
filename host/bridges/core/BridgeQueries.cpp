#include "BridgeQueries.h"

#include <algorithm>
#include <cstring>

// Truncates the text to size − 1 bytes and then terminates it, so a size of 1 yields an empty
// string.
std::intptr_t copyQueryText(const std::string& text, std::intptr_t size, void* ptr) {
    if (ptr == nullptr || size <= 0) return 0;
    const std::size_t length = std::min(text.size(), std::size_t(size) - 1);
    std::memcpy(ptr, text.data(), length);
    static_cast<char*>(ptr)[length] = '\0';
    return 1;
}
