/*
 * Replaces the C library's heap, lock, wait, sleep and blocking-I/O functions with exported
 * versions that bump a counter when the calling thread is watched and then forward to the real
 * function. Heap functions forward to glibc's internal entry points; in a sanitized build, the
 * sanitizer's malloc and free hooks count them instead. The other functions find the next
 * definition through dlsym once and cache it. Counters are process-wide atomics, while the switch
 * for function counting is per thread; system calls come in through countSystemCall under a
 * process-wide flag, and calls() reports both tables.
 */
#include "AudioPathWatch.h"

#include "SanitizedHeap.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <sys/select.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {
// One slot per watched function, in the order of CallNames; CallCount sizes both arrays.
enum Call {
    Malloc,
    Calloc,
    Realloc,
    AlignedAlloc,
    Free,
    New,
    Delete,
    Allocation, // the sanitizer's hooks cannot tell the allocating functions apart
    Release,
    MutexLock,
    ReadLock,
    WriteLock,
    ConditionWait,
    SemaphoreWait,
    Sleep,
    Read,
    Write,
    Poll,
    Select,
    CallCount
};

// Indexed by Call, so its order must match the enum entry for entry.
const char* const CallNames[CallCount] = {"malloc",
                                          "calloc",
                                          "realloc",
                                          "aligned_alloc or posix_memalign",
                                          "free",
                                          "operator new",
                                          "operator delete",
                                          "a heap allocation",
                                          "a heap release",
                                          "pthread_mutex_lock",
                                          "pthread_rwlock_rdlock",
                                          "pthread_rwlock_wrlock",
                                          "pthread_cond_wait or pthread_cond_timedwait",
                                          "sem_wait",
                                          "a sleep",
                                          "read",
                                          "write",
                                          "poll",
                                          "select"};

// Process-wide tallies, bumped with relaxed ordering, since only the totals are read.
std::atomic<unsigned long> counts[CallCount];
// Per thread, so calls made by other threads are never counted by count().
thread_local bool watching = false;

// System calls by number, the last slot for any number beyond; what the kernel reports is
// counted while any thread has the watch on.
constexpr int SystemCallSlots = 512;
// Indices 0 to 511 are system call numbers; index 512 collects every number outside that range,
// negative ones included.
std::atomic<unsigned long> systemCalls[SystemCallSlots + 1];
// Process-wide, unlike watching, because countSystemCall runs on the thread that supervises the
// calls, not on the watched one.
std::atomic<bool> anyWatching{false};

// The names of the system calls an audio path is likely to make; others go by number.
std::string systemCallName(int number) {
#ifdef __x86_64__
    // Names exist only for x86_64 numbers; on other architectures every call is reported by
    // number.
    static const std::pair<int, const char*> names[] = {
        {SYS_read, "read"},
        {SYS_write, "write"},
        {SYS_readv, "readv"},
        {SYS_writev, "writev"},
        {SYS_pread64, "pread64"},
        {SYS_pwrite64, "pwrite64"},
        {SYS_open, "open"},
        {SYS_openat, "openat"},
        {SYS_close, "close"},
        {SYS_ioctl, "ioctl"},
        {SYS_nanosleep, "nanosleep"},
        {SYS_clock_nanosleep, "clock_nanosleep"},
        {SYS_futex, "futex"},
        {SYS_sched_yield, "sched_yield"},
        {SYS_poll, "poll"},
        {SYS_ppoll, "ppoll"},
        {SYS_select, "select"},
        {SYS_pselect6, "pselect6"},
        {SYS_epoll_wait, "epoll_wait"},
        {SYS_mmap, "mmap"},
        {SYS_munmap, "munmap"},
        {SYS_brk, "brk"},
        {SYS_mremap, "mremap"},
        {SYS_madvise, "madvise"},
        {SYS_fsync, "fsync"},
        {SYS_sendto, "sendto"},
        {SYS_recvfrom, "recvfrom"},
        {SYS_rt_sigprocmask, "rt_sigprocmask"},
        {SYS_getpid, "getpid"},
    };
    for (const auto& [known, name] : names)
        if (known == number) return name;
#endif
    // The overflow slot, index 512, reads as beyond 511.
    return number < SystemCallSlots ? "number " + std::to_string(number) : "beyond 511";
}

// Tests only the calling thread's flag, so watching one thread never counts another thread's
// calls.
void count(Call call) {
    if (watching) counts[call].fetch_add(1, std::memory_order_relaxed);
}

// The function the watched one stands in for: the next definition after zubhost's own.
template <class Function> Function original(const char* name) {
    // RTLD_NEXT skips the definition in this program and returns the next one in lookup order.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

#ifdef ZUBHOST_SANITIZED_HEAP
void allocated(const volatile void*, std::size_t) { count(Allocation); }
void released(const volatile void*) { count(Release); }
// The hooks are installed during static initialization, through this variable's initializer,
// without any call from the watch.
[[maybe_unused]] const bool hooked = __sanitizer_install_malloc_and_free_hooks(allocated, released);
#endif
} // namespace

void AudioPathWatch::start() {
    watching = true;
    // Sets both flags: the thread-local one for function counting and the global one that
    // countSystemCall reads from another thread.
    anyWatching.store(true);
}

void AudioPathWatch::stop() {
    watching = false;
    anyWatching.store(false);
}

// Zeroes both tables; it does not change whether any thread is watching.
void AudioPathWatch::reset() {
    for (auto& calls : counts)
        calls.store(0);
    for (auto& calls : systemCalls)
        calls.store(0);
}

void AudioPathWatch::countSystemCall(int number) {
    // Any number outside 0 to 511, negative ones included, is tallied in the last slot.
    if (anyWatching.load())
        systemCalls[number >= 0 && number < SystemCallSlots ? number : SystemCallSlots]++;
}

std::vector<std::pair<std::string, unsigned long>> AudioPathWatch::calls() {
    std::vector<std::pair<std::string, unsigned long>> made;
    // Functions come first, in Call order, then system calls by ascending number with the overflow
    // slot last; zero counts are left out.
    for (int call = 0; call < CallCount; ++call)
        if (unsigned long times = counts[call].load()) made.emplace_back(CallNames[call], times);
    for (int number = 0; number <= SystemCallSlots; ++number)
        if (unsigned long times = systemCalls[number].load())
            made.emplace_back("the system call " + systemCallName(number), times);
    return made;
}

// Every stand-in below is exported, though the build hides symbols by default.
#pragma GCC visibility push(default)

#ifndef ZUBHOST_SANITIZED_HEAP
// The heap: glibc's own entry points, which stay reachable under these names.
extern "C" {
// glibc's internal allocator entry points; forwarding to them instead of to malloc keeps these
// definitions from calling themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

// Each heap function counts first and then forwards, so a call made while watched is counted even
// if it fails.
void* malloc(std::size_t size) noexcept {
    count(Malloc);
    return __libc_malloc(size);
}

void* calloc(std::size_t number, std::size_t size) noexcept {
    count(Calloc);
    return __libc_calloc(number, size);
}

void* realloc(void* block, std::size_t size) noexcept {
    count(Realloc);
    return __libc_realloc(block, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    count(AlignedAlloc);
    // Served by memalign, and counted in the same slot as posix_memalign.
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
    count(AlignedAlloc);
    // The alignment must be a power of two no smaller than a pointer. On a 64-bit build, 16
    // passes, while 4 and 24 give EINVAL without allocating.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    *block = __libc_memalign(alignment, size);
    // A null block counts as success only for a zero size; otherwise the result is ENOMEM.
    return *block != nullptr || size == 0 ? 0 : ENOMEM;
}

void free(void* block) noexcept {
    count(Free);
    __libc_free(block);
}
}

namespace {
// A request for zero bytes asks for one byte, so new still gets a distinct pointer. A failed
// allocation throws instead of returning null.
void* allocateObject(std::size_t size) {
    count(New);
    if (void* block = __libc_malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void releaseObject(void* block) noexcept {
    count(Delete);
    __libc_free(block);
}
} // namespace

// Every form of new and delete, sized and array forms included, counts as New or Delete and uses
// the same heap as malloc.
void* operator new(std::size_t size) { return allocateObject(size); }
void* operator new[](std::size_t size) { return allocateObject(size); }
void operator delete(void* block) noexcept { releaseObject(block); }
void operator delete[](void* block) noexcept { releaseObject(block); }
void operator delete(void* block, std::size_t) noexcept { releaseObject(block); }
void operator delete[](void* block, std::size_t) noexcept { releaseObject(block); }
#endif

// Locks, waits, sleeps and blocking input and output.
extern "C" {
int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    count(MutexLock);
    // The real function is looked up on the first call only and kept in a static local.
    static auto next = original<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    return next(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept {
    count(ReadLock);
    static auto next = original<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    return next(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept {
    count(WriteLock);
    static auto next = original<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    return next(lock);
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    count(ConditionWait);
    static auto next = original<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    return next(condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                           const timespec* until) {
    count(ConditionWait);
    static auto next = original<int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*)>(
        "pthread_cond_timedwait");
    return next(condition, mutex, until);
}

int sem_wait(sem_t* semaphore) {
    count(SemaphoreWait);
    static auto next = original<int (*)(sem_t*)>("sem_wait");
    return next(semaphore);
}

int nanosleep(const timespec* duration, timespec* left) {
    count(Sleep);
    static auto next = original<int (*)(const timespec*, timespec*)>("nanosleep");
    return next(duration, left);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* left) {
    count(Sleep);
    static auto next =
        original<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    return next(clock, flags, until, left);
}

int usleep(useconds_t microseconds) {
    count(Sleep);
    static auto next = original<int (*)(useconds_t)>("usleep");
    return next(microseconds);
}

unsigned int sleep(unsigned int seconds) {
    count(Sleep);
    static auto next = original<unsigned int (*)(unsigned int)>("sleep");
    return next(seconds);
}

ssize_t read(int fd, void* buffer, std::size_t size) {
    count(Read);
    static auto next = original<ssize_t (*)(int, void*, std::size_t)>("read");
    return next(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, std::size_t size) {
    count(Write);
    static auto next = original<ssize_t (*)(int, const void*, std::size_t)>("write");
    return next(fd, buffer, size);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
    ::count(Poll);
    static auto next = original<int (*)(pollfd*, nfds_t, int)>("poll");
    return next(fds, count, timeout);
}

int select(int fds, fd_set* reading, fd_set* writing, fd_set* failing, timeval* timeout) {
    count(Select);
    static auto next = original<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)>("select");
    return next(fds, reading, writing, failing, timeout);
}
}

#pragma GCC visibility pop
