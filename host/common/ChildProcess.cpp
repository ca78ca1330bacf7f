#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <random>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int PollMilliseconds = 20;
constexpr char SealWord[] = "sealed ";
constexpr std::size_t TokenDigits = 32;

// Reads what is there now; false once the writers are gone.
bool readAvailable(int fd, std::string& text) {
    char buffer[4096];
    while (true) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, std::size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

std::string randomToken() {
    std::random_device device;
    std::string token;
    while (token.size() < TokenDigits)
        token += "0123456789abcdef"[device() & 15];
    return token;
}

// The token the parent handed over, read only now that the work has returned.
std::string receivedToken(int fd) {
    std::string token(TokenDigits, '\0');
    return readExactly(fd, token.data(), TokenDigits) ? token : "";
}

[[noreturn]] void runChild(const ChildProcess::Work& work, int fds[2], int sealFds[2]) {
    setpgid(0, 0);
    close(fds[0]);
    close(sealFds[1]);
    work(fds[1]);
    writeAll(fds[1], std::string("\n") + SealWord + receivedToken(sealFds[0]) + "\n");
    close(fds[1]);
    _exit(0); // no exit handlers: the parent owns the process's shared state
}

// Takes the seal off the report's end; true when it carries `token`.
bool takeSeal(std::string& report, const std::string& token) {
    std::string seal = std::string("\n") + SealWord + token + "\n";
    if (report.size() < seal.size() ||
        report.compare(report.size() - seal.size(), seal.size(), seal) != 0)
        return false;
    report.erase(report.size() - seal.size());
    return true;
}

// This process's children, from the kernel's list for each of its threads.
std::set<pid_t> ownChildren() {
    std::set<pid_t> children;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return children;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
        for (pid_t child = 0; list >> child;)
            children.insert(child);
    }
    closedir(tasks);
    return children;
}

// Wine's own processes (its server and the system processes of the prefix) serve every Wine
// program using the prefix, and Wine ends them once they are idle.
bool isWines(pid_t process) {
    char target[4096];
    ssize_t length =
        readlink(("/proc/" + std::to_string(process) + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return std::strncmp(slash ? slash + 1 : target, "wine", 4) == 0;
}

// Processes the work started that left its group (a daemon's fork and setsid()) come to this
// process, the subreaper, when their parents end; they are killed and reaped, and so are those
// they started in turn, which come here the same way. Children from before the work stay.
void killAdopted(std::set<pid_t> kept) {
    for (int round = 0; round < 64; ++round) {
        bool killed = false;
        for (pid_t child : ownChildren()) {
            if (kept.count(child) != 0) continue;
            if (isWines(child)) {
                kept.insert(child);
                continue;
            }
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            killed = true;
        }
        if (!killed) return;
    }
}

void recordStatus(ChildOutcome& outcome, int status) {
    outcome.exited = WIFEXITED(status);
    if (outcome.exited) outcome.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

// Reads the report until the child ends or its time is up; then nothing of its group stays.
void watchChild(pid_t child, int fd, double timeLimitSeconds, ChildOutcome& outcome) {
    auto deadline = Clock::now() + std::chrono::duration<double>(timeLimitSeconds);
    bool pipeOpen = true;
    int status = 0;
    while (true) {
        if (pipeOpen) {
            pollfd entry{fd, POLLIN, 0};
            poll(&entry, 1, PollMilliseconds);
            pipeOpen = readAvailable(fd, outcome.report);
        } else {
            usleep(PollMilliseconds * 1000);
        }
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (Clock::now() < deadline) continue;
        outcome.timedOut = true;
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
    }
    readAvailable(fd, outcome.report);
    kill(-child, SIGKILL); // whatever the work left running in its group
    recordStatus(outcome, status);
}
} // namespace

void ChildProcess::adoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

bool writeAll(int fd, const void* bytes, std::size_t size) {
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

bool readExactly(int fd, void* bytes, std::size_t size) {
    char* data = static_cast<char*>(bytes);
    while (size > 0) {
        ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

std::string ChildOutcome::ending() const {
    if (!started) return "could not be started";
    if (timedOut) {
        char text[96];
        std::snprintf(text, sizeof text, "did not finish within %g s and was killed",
                      timeLimitSeconds);
        return text;
    }
    if (exited) return "exited with status " + std::to_string(exitStatus);
    return std::string("was ended by ") + strsignal(signal);
}

ChildOutcome ChildProcess::run(const Work& work, double timeLimitSeconds) {
    ChildOutcome outcome;
    outcome.timeLimitSeconds = timeLimitSeconds;
    int fds[2];
    int sealFds[2];
    if (pipe(fds) != 0) return outcome;
    if (pipe2(sealFds, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return outcome;
    }
    int subreaper = 0;
    prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
    std::set<pid_t> earlierChildren = ownChildren();
    // Whatever is buffered now would otherwise be written twice, by the parent and the child.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) runChild(work, fds, sealFds);
    close(fds[1]);
    // Drawn after the fork, so the child's memory never held it while the work ran. The parent
    // still holds the reading end while writing, so a child already gone raises no SIGPIPE.
    std::string token = randomToken();
    if (child > 0) writeAll(sealFds[1], token);
    close(sealFds[0]);
    close(sealFds[1]);
    if (child > 0) {
        outcome.started = true;
        setpgid(child, child); // also here, so a kill right after the fork reaches the group
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        watchChild(child, fds[0], timeLimitSeconds, outcome);
        outcome.sealed = takeSeal(outcome.report, token) && outcome.exited &&
                         outcome.exitStatus == 0 && !outcome.timedOut;
        if (subreaper) killAdopted(earlierChildren);
    }
    close(fds[0]);
    return outcome;
}
