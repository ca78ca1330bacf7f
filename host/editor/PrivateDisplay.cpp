#include "PrivateDisplay.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Everything the server announces on `fd` until it closes it or the time runs out.
std::string readAnnouncement(int fd, double seconds) {
    std::string text;
    int remainingMs = int(seconds * 1000.0);
    while (text.find('\n') == std::string::npos && remainingMs > 0) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 100) < 0) break;
        remainingMs -= 100;
        if (!(waiting.revents & (POLLIN | POLLHUP))) continue;
        char buffer[64];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
    }
    return text.substr(0, text.find('\n'));
}

} // namespace

// Xvfb writes the number of the display it took to the descriptor given with -displayfd, once
// it accepts clients; nothing of zubhost's own output stays open in it.
PrivateDisplay::PrivateDisplay() {
    int announce[2];
    if (pipe2(announce, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
    const pid_t zubhost = getpid();
    server = fork();
    if (server < 0) {
        close(announce[0]);
        close(announce[1]);
        throw std::runtime_error("cannot start Xvfb");
    }
    if (server == 0) {
        // The server ends with zubhost, however zubhost ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != zubhost) _exit(1);
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        dup2(announce[1], 3); // dup2 clears close-on-exec on the copy
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(announce[1]);
    std::string number = readAnnouncement(announce[0], StartTimeLimit);
    close(announce[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        kill(server, SIGKILL);
        int status = 0;
        waitpid(server, &status, 0);
        const bool missing = WIFEXITED(status) && WEXITSTATUS(status) == 127;
        throw std::runtime_error(missing ? "there is no display and no Xvfb to make one: set "
                                           "DISPLAY, or install xvfb"
                                         : "Xvfb did not start a display");
    }
    display = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
    kill(server, SIGTERM);
    int status = 0;
    waitpid(server, &status, 0);
}
