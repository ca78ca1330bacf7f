/*
 * Starts the emulator server through Wine, waits for it to make its folder under /dev/shm, then
 * opens the answers and requests FIFOs there and moves whole messages over them. Paths cross
 * between the two worlds through the Z: drive mapping. The server's end is noticed only as a
 * failed read of answers, which marks the link ended for ending() to report.
 */
#include "ServerLink.h"

#include "RemoteLink.h"
#include "Routes.h"
#include "WholeTransfers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

namespace {
// A folder name nobody can guess, so that no other user's program takes its place first.
std::string freshFolder() {
    // The name joins the process id and two random 32-bit words written as 16 hex digits, and 64
    // bytes hold the longest such name.
    std::random_device entropy;
    char name[64];
    std::snprintf(name, sizeof name, "/dev/shm/tessaly-x86-%lu-%08x%08x",
                  static_cast<unsigned long>(GetCurrentProcessId()), entropy(), entropy());
    return name;
}

// A word of a command line as Windows programs split it: quoted, with quotes inside escaped.
std::string quoted(const std::string& word) {
    // Only quotes are escaped: the word a"b becomes "a\"b", with the quotes around it.
    std::string text = "\"";
    for (char c : word) {
        if (c == '"') text += '\\';
        text += c;
    }
    return text + "\"";
}

bool exists(const std::string& windowsPath) {
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

HANDLE openFifo(const std::string& path, DWORD access) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
} // namespace

std::string ServerLink::windowsPath(const std::string& path) {
    // For example, /dev/shm/x becomes Z:\dev\shm\x.
    std::string text = "Z:" + path;
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string ServerLink::unixPath(const std::string& path) {
    // Only a path on drive Z, in either case, maps back, so Z:\tmp\a becomes /tmp/a; any other
    // path is returned as it is.
    if (path.size() < 2 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':') return path;
    std::string text = path.substr(2);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

ServerLink::ServerLink(const std::string& server, const std::string& dll) {
    // The server is checked through its Windows form, so a missing file gets a clear message
    // before CreateProcessA is tried.
    if (!exists(windowsPath(server)))
        throw std::runtime_error("the x86 bridge's server " + server + " is missing (set " +
                                 X86ServerVariable + " to its path)");
    const std::string folder = freshFolder();
    // The server gets two arguments: the folder it is to make and the DLL it is to load.
    std::string command = quoted(server) + " " + quoted(folder) + " " + quoted(dll);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        throw std::runtime_error("cannot start the x86 bridge's server " + server + " (error " +
                                 std::to_string(GetLastError()) + ")");
    // Under Wine the handles say nothing of a Linux program: the folder says it is ready.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    const std::string place = windowsPath(folder);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(RemoteLink::StartSeconds);
    // Polls every 5 ms, because the folder appearing is the only sign that the server has started;
    // the wait gives up after RemoteLink::StartSeconds.
    while (!exists(place)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the x86 bridge's server made no folder " + folder);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Answers first: the server takes the first request as the sign that both ends are open.
    answers = openFifo(place + "\\answers", GENERIC_READ);
    requests = openFifo(place + "\\requests", GENERIC_WRITE);
    // If either open fails, close shuts whichever one opened, because the destructor does not run
    // for a constructor that throws.
    if (answers == INVALID_HANDLE_VALUE || requests == INVALID_HANDLE_VALUE) {
        close();
        throw std::runtime_error("cannot open the x86 bridge's FIFOs in " + folder);
    }
}

ServerLink::~ServerLink() { close(); }

void ServerLink::close() {
    if (requests != INVALID_HANDLE_VALUE) CloseHandle(requests);
    if (answers != INVALID_HANDLE_VALUE) CloseHandle(answers);
    // Both handles are reset, so a later close (kill, then the destructor) never closes a handle
    // twice.
    requests = answers = INVALID_HANDLE_VALUE;
}

bool ServerLink::send(const void* bytes, std::size_t size) {
    return requests != INVALID_HANDLE_VALUE && writeWhole(requests, bytes, size);
}

bool ServerLink::receive(void* bytes, std::size_t size, double) {
    // Any failed or short read, including the server closing its end, marks the link ended. The
    // timeout argument is not used.
    if (answers != INVALID_HANDLE_VALUE && readWhole(answers, bytes, size)) return true;
    ended = true;
    return false;
}

// Reports only whether the answers ended; no exit status or reason is known on this side.
std::string ServerLink::ending(double) { return ended ? "ended" : ""; }

void ServerLink::kill() { close(); }

// A Windows path on drive Z becomes the Unix path the server opens.
std::string ServerLink::peerPath(const std::string& path) const { return unixPath(path); }
