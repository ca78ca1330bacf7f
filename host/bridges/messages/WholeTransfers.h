#pragma once

// Whole transfers over a Windows file handle (a pipe, or a FIFO opened as a file): ReadFile and
// WriteFile may move fewer bytes than asked.

#include <windows.h>

#include <cstddef>

inline bool readWhole(HANDLE handle, void* bytes, std::size_t size) {
    char* data = static_cast<char*>(bytes);
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(handle, data, DWORD(size), &got, nullptr) || got == 0) return false;
        data += got;
        size -= got;
    }
    return true;
}

inline bool writeWhole(HANDLE handle, const void* bytes, std::size_t size) {
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, DWORD(size), &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}
