#include "AudioThread.h"

#include "AudioPathWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
#if defined(__x86_64__)
constexpr std::uint32_t NativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t NativeArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t NativeArchitecture = 0; // no filter: nothing is counted
#endif

constexpr int NotStarted = -2;

struct Shared {
    const std::function<void()>* job;
    std::atomic<int> listener{NotStarted};
    int installError{0};
    std::exception_ptr failure;
};

// Every system call of the native architecture goes to the listener; others (a 32-bit call
// through int 0x80) pass, as no audio path makes them.
int installFilter() {
    if (NativeArchitecture == 0) {
        errno = ENOSYS;
        return -1;
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NativeArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    // Needed to install a filter without privileges; it binds this thread and what it starts.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    return int(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

void* audioMain(void* argument) {
    auto& shared = *static_cast<Shared*>(argument);
    int listener = installFilter();
    shared.installError = listener < 0 ? errno : 0;
    shared.listener.store(listener); // from here the thread's system calls wait for answers
    try {
        (*shared.job)();
    } catch (...) {
        shared.failure = std::current_exception();
    }
    return nullptr;
}

// Answers each of the audio thread's system calls: counted while the watch is on, then let
// through unchanged. Ends once no thread is left under the filter.
void superviseSystemCalls(int listener) {
    seccomp_notif_sizes sizes{};
    if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return;
    std::vector<char> request(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> response(
        std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    while (true) {
        pollfd entry{listener, POLLIN, 0};
        if (poll(&entry, 1, -1) < 0 && errno == EINTR) continue;
        if ((entry.revents & POLLIN) == 0) return;
        std::fill(request.begin(), request.end(), 0);
        auto* call = reinterpret_cast<seccomp_notif*>(request.data());
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, call) != 0) continue;
        AudioPathWatch::countSystemCall(call->data.nr);
        std::fill(response.begin(), response.end(), 0);
        auto* answer = reinterpret_cast<seccomp_notif_resp*>(response.data());
        answer->id = call->id;
        answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, answer);
    }
}
} // namespace

std::string AudioThread::run(const std::function<void()>& job) {
    Shared shared;
    shared.job = &job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, StackBytes);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, audioMain, &shared);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        throw std::runtime_error(std::string("cannot start an audio thread: ") +
                                 std::strerror(started));
    // The thread's first system calls under the filter wait until the supervisor answers them.
    while (shared.listener.load() == NotStarted)
        std::this_thread::yield();
    int listener = shared.listener.load();
    std::thread supervisor;
    if (listener >= 0) supervisor = std::thread(superviseSystemCalls, listener);
    pthread_join(thread, nullptr);
    if (supervisor.joinable()) supervisor.join();
    if (listener >= 0) close(listener);
    if (shared.failure) std::rethrow_exception(shared.failure);
    return shared.installError == 0 ? std::string()
                                    : std::string("system calls were not counted: ") +
                                          std::strerror(shared.installError);
}
