// The shared audio of a bridge DLL in a Windows process under Wine: the file lies under /dev/shm
// (Z:\dev\shm), which the Linux server maps by its Unix name.

#include "SharedAudio.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace {
std::atomic<unsigned> filesMade{0};

// Every byte written now: a file that only has its size would take its pages as they are first
// touched, and a full folder would then end the server with SIGBUS.
bool reserve(HANDLE file, std::size_t bytes) {
    const std::vector<char> zeros(std::min<std::size_t>(bytes, 1u << 20), 0);
    while (bytes > 0) {
        DWORD written = 0;
        DWORD chunk = DWORD(std::min(bytes, zeros.size()));
        if (!WriteFile(file, zeros.data(), chunk, &written, nullptr) || written != chunk)
            return false;
        bytes -= chunk;
    }
    return true;
}
} // namespace

SharedAudio::~SharedAudio() { release(); }

void SharedAudio::release() {
    if (base) UnmapViewOfFile(base);
    base = nullptr;
    unlinkFile();
}

void SharedAudio::unlinkFile() {
    // The server removes the file once it has mapped it; this is for a file it never mapped.
    if (!filePath.empty()) DeleteFileA(filePath.c_str());
    filePath.clear();
}

void SharedAudio::create(std::size_t channels, std::size_t frames) {
    release();
    shape = {channels, frames};
    filePath = "Z:\\dev\\shm\\tessaly-x86-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(filesMade++);
    HANDLE file = CreateFileA(filePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        filePath.clear();
        failed(int(GetLastError()));
    }
    HANDLE mapping = reserve(file, shape.bytes())
                         ? CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr)
                         : nullptr;
    int error = int(GetLastError());
    CloseHandle(file);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (mapping && view == nullptr) error = int(GetLastError());
    if (mapping) CloseHandle(mapping); // the view keeps it
    if (view == nullptr) {
        unlinkFile();
        failed(error);
    }
    base = view;
}

void SharedAudio::failed(int error) const {
    std::string reason = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                             ? "no space left"
                             : "Windows error " + std::to_string(error);
    throw std::runtime_error("cannot create shared audio: " + reason + " in " + Folder + " (" +
                             std::to_string(shape.bytes()) + " bytes wanted)");
}

void* SharedAudio::mapServed(const std::string& path, std::size_t bytes) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    HANDLE mapping = GetFileSizeEx(file, &size) && std::uint64_t(size.QuadPart) >= bytes
                         ? CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr)
                         : nullptr;
    CloseHandle(file);
    if (mapping == nullptr) return nullptr;
    // The view keeps the mapping alive after its handle is closed.
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    CloseHandle(mapping);
    return view;
}

void SharedAudio::unmapServed(void* view, std::size_t) { UnmapViewOfFile(view); }
