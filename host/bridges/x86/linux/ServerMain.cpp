// The emulator server: it runs one 32-bit plug-in DLL on the x86-32 emulator and serves its
// instances to the x86 bridge DLL, which a 64-bit Windows host under Wine loads.
//   tessaly_x86_server FOLDER DLL
// It makes FOLDER with two FIFOs in it, "requests" (bridge to server) and "answers" (server to
// bridge), in a folder of its own first, which takes FOLDER's name only once both are open here:
// the bridge waits for FOLDER to appear. The first message on "answers" is one Reply: value 1
// when the DLL is loaded and has its main, else 0 with the reason as text. Once the bridge's
// first request arrives, the FIFOs and FOLDER are removed, and the server serves until the
// bridge closes its end.

#include "ChildProcess.h"
#include "EmulatedPlugin.h"
#include "EmulatorServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// How long the bridge may take to send its first request once FOLDER is there.
constexpr int ConnectMilliseconds = 60'000;

struct Fifos {
    std::string folder;
    int requests{-1};
    int answers{-1};

    std::string path(const char* name) const { return folder + "/" + name; }
    void remove() const {
        unlink(path("requests").c_str());
        unlink(path("answers").c_str());
        rmdir(folder.c_str());
    }
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tessaly_x86_server: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// The folder and its FIFOs, with this side's ends open: requests without waiting for a writer,
// answers for reading and writing, so that neither open waits for the bridge.
Fifos makeFifos(const std::string& folder) {
    Fifos made{folder + ".making"};
    if (mkdir(made.folder.c_str(), 0700) != 0) fail("cannot make " + made.folder);
    if (mkfifo(made.path("requests").c_str(), 0600) != 0 ||
        mkfifo(made.path("answers").c_str(), 0600) != 0) {
        made.remove();
        fail("cannot make the FIFOs in " + made.folder);
    }
    made.requests = open(made.path("requests").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    made.answers = open(made.path("answers").c_str(), O_RDWR | O_CLOEXEC);
    if (made.requests < 0 || made.answers < 0) {
        made.remove();
        fail("cannot open the FIFOs in " + made.folder);
    }
    return made;
}

void sendReady(int answers, std::int64_t ready, const std::string& reason) {
    MessageHeader header;
    header.value = ready;
    header.payloadSize = std::uint32_t(reason.size());
    std::string message(reinterpret_cast<const char*>(&header), sizeof header);
    if (!writeAll(answers, message + reason)) fail("cannot write to the answers FIFO");
}

bool blocking(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0; }

// True when the bridge's first request arrived in time. The requests FIFO then blocks, and the
// answers go out through an end that only writes, so that a bridge gone is a failed write
// rather than a FIFO filling up forever.
bool awaitBridge(Fifos& fifos) {
    pollfd waiting{fifos.requests, POLLIN, 0};
    int ready = 0;
    do
        ready = poll(&waiting, 1, ConnectMilliseconds);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0 || !(waiting.revents & POLLIN) || !blocking(fifos.requests)) return false;
    int writer = open(fifos.path("answers").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0 || !blocking(writer)) return false;
    close(fifos.answers);
    fifos.answers = writer;
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessaly_x86_server FOLDER DLL\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::signal(SIGPIPE, SIG_IGN); // a bridge gone fails the write that finds it gone
    Fifos fifos = makeFifos(folder);
    EmulatorServer server;
    std::unique_ptr<EmulatedPlugin> plugin;
    try {
        plugin = std::make_unique<EmulatedPlugin>(argv[2], Emulator::DefaultInstructionLimit,
                                                  &server.windows());
        sendReady(fifos.answers, 1, "");
    } catch (const std::exception& error) {
        sendReady(fifos.answers, 0, error.what());
    }
    Fifos placed = fifos;
    placed.folder = folder;
    if (rename(fifos.folder.c_str(), folder.c_str()) != 0) {
        fifos.remove();
        fail("cannot name the folder " + folder);
    }
    const bool connected = awaitBridge(placed);
    placed.remove();
    if (!connected || plugin == nullptr) return 1;
    server.run(*plugin, placed.requests, placed.answers);
    return 0;
}
