#include "UserDisplay.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int FirstTcpPort = 6000; // an X server on display N listens on port 6000 + N

// Connects a fresh socket to `address`; 0 when it was accepted, else the reason's errno.
int connectionError(int family, int type, const sockaddr* address, socklen_t size) {
    int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int result = connect(fd, address, size) == 0 ? 0 : errno;
    close(fd);
    return result;
}

// A local server listens on a socket in the file system and, on Linux, on the same name in the
// abstract namespace (a leading NUL byte); either will do.
int localError(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    int error = 0;
    for (bool abstract : {false, true}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        error = connectionError(AF_UNIX, SOCK_STREAM, reinterpret_cast<sockaddr*>(&address), size);
        if (error == 0) return 0;
    }
    return error;
}

int tcpError(const std::string& host, const std::string& number) {
    addrinfo wanted{};
    wanted.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(FirstTcpPort + std::stoi(number));
    if (getaddrinfo(host.c_str(), port.c_str(), &wanted, &found) != 0) return EHOSTUNREACH;
    int error = EHOSTUNREACH;
    for (addrinfo* at = found; at != nullptr && error != 0; at = at->ai_next)
        error = connectionError(at->ai_family, at->ai_socktype, at->ai_addr, at->ai_addrlen);
    freeaddrinfo(found);
    return error;
}

} // namespace

void UserDisplay::requireReachable(const std::string& name) {
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) return;
    const std::string host = name.substr(0, colon);
    const std::string number = name.substr(colon + 1, name.find('.', colon) - colon - 1);
    if (number.empty() || number.size() > 4 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return;
    const bool local = host.empty() || host == "unix";
    const int error = local ? localError(number) : tcpError(host, number);
    if (error == 0) return;
    throw std::runtime_error("cannot reach the X display " + name + " that DISPLAY names (" +
                             std::strerror(error) +
                             "): start an X server there, or leave DISPLAY unset to take the "
                             "screenshot on a display of zubhost's own");
}
