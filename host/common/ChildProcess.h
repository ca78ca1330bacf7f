#pragma once

// A piece of work run in a child process of its own process group, so that whatever the
// plug-in does there (crash, exit, hang, ignore signals, start processes of its own) ends with
// that group and the parent learns how it ended. A parent that adopts orphans is the subreaper
// of what the work starts: processes that left the group (a daemon) are killed once the work has
// ended, except Wine's own server and system processes, which serve every program of their
// prefix. The work
// reports through a pipe; only what it wrote there counts, never the way the process ended. Whether
// the work returned is shown by a seal: a random token the parent draws after the fork and hands
// the child through a pipe of its own, which the child reads only once the work has returned and
// writes after the report. Code that writes "done" to every descriptor and exits cannot make it.

#include <cstddef>
#include <functional>
#include <string>

struct ChildOutcome {
    std::string report; // everything the work wrote down the pipe, the seal taken off
    bool started{false};
    bool sealed{false}; // the work returned, and the process then exited with status 0
    bool timedOut{false};
    bool exited{false};
    int exitStatus{0};
    int signal{0};
    double timeLimitSeconds{0.0};

    // How the process ended, in words: "exited with status 3", "was ended by Segmentation
    // fault", "did not finish within 5 s and was killed".
    std::string ending() const;
};

class ChildProcess {
public:
    // The work gets the pipe's writing end. It runs in the child, which ends without exit
    // handlers when it returns; the parent kills the child's whole process group with SIGKILL
    // once `timeLimitSeconds` have passed.
    using Work = std::function<void(int reportFd)>;

    static ChildOutcome run(const Work& work, double timeLimitSeconds);

    // From now on the processes that descendants of this one leave behind come to this one,
    // never to init, and run() kills those its work left. Not for a process that starts others
    // while a work runs: run() would kill those too.
    static void adoptOrphans();
};

// Writes all of `size` bytes to `fd`; false once the reader no longer takes them.
bool writeAll(int fd, const void* bytes, std::size_t size);
// Writes all of `text` to `fd`, as far as the reader takes it.
inline bool writeAll(int fd, const std::string& text) {
    return writeAll(fd, text.data(), text.size());
}
// Reads exactly `size` bytes from `fd`; false when it ends first.
bool readExactly(int fd, void* bytes, std::size_t size);
