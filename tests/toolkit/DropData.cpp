/*
 * Builds the test data objects declared in the header. Each helper lays out bytes in one clipboard
 * format and passes them to BlockData, which copies them into its own global block. shortPath
 * gives a form of a path that tests can compare.
 */
#include "DropData.h"

#include <cstring>

std::unique_ptr<BlockData> textData(const char* text) {
    // The size counts the terminating zero, so "words" makes a six-byte block.
    return std::make_unique<BlockData>(CLIPFORMAT(CF_TEXT), text, std::strlen(text) + 1);
}

// A file list as the shell drags it: DROPFILES, then the paths, each ended by a zero, and one
// more zero.
std::unique_ptr<BlockData> fileData(const std::vector<std::string>& paths) {
    std::vector<char> bytes(sizeof(DROPFILES));
    auto* header = reinterpret_cast<DROPFILES*>(bytes.data());
    // pFiles is the offset from the start of the block to the first path, so the paths start right
    // after the header.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    for (const std::string& path : paths)
        bytes.insert(bytes.end(), path.c_str(), path.c_str() + path.size() + 1);
    // This extra zero ends the list. With no paths, the block is the header followed by a single
    // zero.
    bytes.push_back('\0');
    return std::make_unique<BlockData>(CLIPFORMAT(CF_HDROP), bytes.data(), bytes.size());
}

std::unique_ptr<BlockData> otherData() {
    const char bytes[] = "private";
    return std::make_unique<BlockData>(CLIPFORMAT(RegisterClipboardFormatA("Tessaly test format")),
                                       bytes, sizeof bytes);
}

std::string shortPath(const std::string& path) {
    char buffer[MAX_PATH] = {};
    GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return buffer;
}
