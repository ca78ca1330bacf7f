#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The signal handler may only read fixed storage: a few slots of paths, each marked in use.
constexpr int Slots = 8;
constexpr std::size_t PathCapacity = 4096;
char pendingPaths[Slots][PathCapacity];
char pendingTargets[Slots][PathCapacity];
std::atomic<bool> pendingUsed[Slots];
// The process the temporary files belong to; a child forked from it leaves them alone.
std::atomic<pid_t> owner{0};

constexpr char TemporaryMark[] = ".partial-";
constexpr char TemporarySuffix[] = ".partial-XXXXXX";

// Signals that end the process by default and may be caught.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                 SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                 SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

bool ownsTemporaries() { return ::getpid() == owner.load(); }

void removePending() {
    for (int i = 0; i < Slots; ++i)
        if (pendingUsed[i].load()) ::unlink(pendingPaths[i]);
}

extern "C" void removePendingAndDie(int signal) {
    if (ownsTemporaries()) removePending();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void say(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// The process is ending through exit() while an output is unfinished: something it loaded, such
// as a plug-in, ended it. That is a failure, whatever status it asked for.
extern "C" void failUnfinished() {
    if (!ownsTemporaries()) return;
    bool unfinished = false;
    for (int i = 0; i < Slots; ++i) {
        if (!pendingUsed[i].load()) continue;
        say("zubhost: the process ended before ");
        say(pendingTargets[i]);
        say(" was complete (something it loaded called exit); the file is left as it was\n");
        unfinished = true;
    }
    if (!unfinished) return;
    removePending();
    ::_exit(1);
}

// Holds back every signal while a temporary file exists but is not yet in the table.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigfillset(&held);
        ::sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous;
};

// A signal someone chose to ignore, or that a tool such as a sanitizer handles, keeps its way.
void catchIfDefault(int signal) {
    struct sigaction present {};
    if (::sigaction(signal, nullptr, &present) != 0 || present.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void installHandlers() {
    owner.store(::getpid());
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : EndingSignals)
        catchIfDefault(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        catchIfDefault(signal);
    std::atexit(failUnfinished);
    std::at_quick_exit(failUnfinished);
}

void copyPath(char* into, const std::string& path) {
    std::memcpy(into, path.c_str(), path.size() + 1);
}

int claimSlot(const std::string& path, const std::string& target) {
    if (path.size() >= PathCapacity || target.size() >= PathCapacity) return -1;
    for (int i = 0; i < Slots; ++i) {
        if (pendingUsed[i].load()) continue;
        copyPath(pendingPaths[i], path);
        copyPath(pendingTargets[i], target);
        pendingUsed[i].store(true);
        return i;
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) pendingUsed[slot].store(false);
}

std::string directoryOf(const std::string& target) {
    std::size_t slash = target.find_last_of('/');
    return slash == std::string::npos ? "" : target.substr(0, slash + 1);
}

// The start of the temporary files' names: the target's name, cut where the whole would be
// longer than a file name may be.
std::string temporaryPrefix(const std::string& target) {
    std::string name = target.substr(directoryOf(target).size());
    std::size_t room = NAME_MAX - 1 - (sizeof TemporarySuffix - 1);
    return "." + name.substr(0, room) + TemporaryMark;
}

// A temporary file is locked for as long as the run writing it lives; one that can be locked
// was left by a run that was killed (SIGKILL, a plug-in's _exit), and goes.
void removeStale(const std::string& target) {
    std::string directory = directoryOf(target);
    std::string prefix = temporaryPrefix(target);
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string path = directory + name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(listing);
}

// A file its user may not write is not replaced, as the shell and sox leave it.
void refuseWriteProtected(const std::string& target) {
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES) return;
    throw std::runtime_error("cannot write " + target + ": it is write-protected");
}
} // namespace

OutputFile::OutputFile(const std::string& targetPath) : target(targetPath) {
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw std::runtime_error("cannot write " + target + ": it is not a regular file");
    refuseWriteProtected(target);
    installHandlers();
    removeStale(target);
    std::string pattern = directoryOf(target) + temporaryPrefix(target) + "XXXXXX";
    SignalsHeld held;
    int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        throw std::runtime_error("cannot write " + target + ": " + std::strerror(errno));
    ::flock(descriptor, LOCK_EX);
    slot = claimSlot(pattern, target);
    if (slot < 0) {
        ::unlink(pattern.c_str());
        ::close(descriptor);
        throw std::runtime_error("cannot write " + target + ": too many outputs");
    }
    lock = descriptor;
    temporary = pattern;
}

OutputFile::~OutputFile() {
    if (!committed) ::unlink(temporary.c_str());
    releaseSlot(slot);
    ::close(lock);
}

void OutputFile::commit() {
    refuseWriteProtected(target);
    // The new file keeps the old one's permissions, or the ones a new file would get.
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0)
        ::chmod(temporary.c_str(), status.st_mode & 07777);
    else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temporary.c_str(), 0666 & ~mask);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        throw std::runtime_error("cannot put " + target + " in place: " + std::strerror(errno));
    committed = true;
}
