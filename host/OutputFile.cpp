/*
 * Gives each output a hidden temporary file beside its target, which the caller writes and commit
 * then renames over the target; until commit, the destructor deletes the temporary. A fixed table
 * of pending temporary paths lets a handler for SIGINT, SIGTERM and SIGHUP delete them before the
 * process ends by that signal. The constructor holds those signals back from creating the
 * temporary until its path is in the table. The slot is freed when the object is destroyed.
 */
#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The signal handler may only read fixed storage: a few slots of paths, each marked in use.
constexpr int Slots = 8;
constexpr std::size_t PathCapacity = 4096;
char pendingPaths[Slots][PathCapacity];
// A slot's path is copied before its flag is set, so the handler never reads a path that is still
// being copied.
std::atomic<bool> pendingUsed[Slots];

extern "C" void removePendingAndDie(int signal) {
    for (int i = 0; i < Slots; ++i)
        if (pendingUsed[i].load()) ::unlink(pendingPaths[i]);
    // Restoring the default action and raising the signal again ends the process as the signal
    // itself would.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Holds back the signals above while a temporary file exists but is not yet in the table.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous;
};

void installHandlers() {
    // The handlers are installed once per process, however many outputs are opened.
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = removePendingAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

int claimSlot(const std::string& path) {
    // A path that does not fit with its terminator, or a full table of eight slots, makes the
    // constructor refuse the output.
    if (path.size() >= PathCapacity) return -1;
    for (int i = 0; i < Slots; ++i) {
        if (pendingUsed[i].load()) continue;
        std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
        pendingUsed[i].store(true);
        return i;
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) pendingUsed[slot].store(false);
}

// A file its user may not write is not replaced, as the shell and sox leave it.
void refuseWriteProtected(const std::string& target) {
    // Any other error, such as a target that does not exist yet, lets the write go on; AT_EACCESS
    // checks with the effective IDs.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES) return;
    throw std::runtime_error("cannot write " + target + ": it is write-protected");
}

std::string temporaryPattern(const std::string& target) {
    std::size_t slash = target.find_last_of('/');
    std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
    // Example: out/song.wav gives out/.song.wav.partial-XXXXXX; staying in the target's directory
    // lets rename replace the target on the same file system.
    return directory + "." + name + ".partial-XXXXXX";
}
} // namespace

OutputFile::OutputFile(const std::string& targetPath) : target(targetPath) {
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw std::runtime_error("cannot write " + target + ": it is not a regular file");
    refuseWriteProtected(target);
    installHandlers();
    std::string pattern = temporaryPattern(target);
    // The signals stay held until the constructor returns, which covers everything from mkstemp
    // through claimSlot.
    SignalsHeld held;
    int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0)
        throw std::runtime_error("cannot write " + target + ": " + std::strerror(errno));
    ::close(descriptor);
    temporary = pattern;
    slot = claimSlot(temporary);
    if (slot < 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + target + ": too many outputs");
    }
}

OutputFile::~OutputFile() {
    if (!committed) ::unlink(temporary.c_str());
    releaseSlot(slot);
}

void OutputFile::commit() {
    // Checked again at commit, since the target's permissions may have changed since the output
    // was opened.
    refuseWriteProtected(target);
    // The new file keeps the old one's permissions, or the ones a new file would get.
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0)
        ::chmod(temporary.c_str(), status.st_mode & 07777);
    else {
        // umask can only be read by setting it, so it is set to 0 and put straight back.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temporary.c_str(), 0666 & ~mask);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        throw std::runtime_error("cannot put " + target + " in place: " + std::strerror(errno));
    committed = true;
}
