// Libraries that misbehave while they load, before a host calls anything in them: the
// constructor ends the process, crashes or never returns (LOAD_TRAP picks which).

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#define LoadTrapExit 1
#define LoadTrapCrash 2
#define LoadTrapHang 3

namespace {
__attribute__((constructor)) void trapOnLoad() {
#if LOAD_TRAP == LoadTrapExit
    std::exit(0);
#elif LOAD_TRAP == LoadTrapCrash
    std::raise(SIGSEGV);
#else
    while (true)
        pause();
#endif
}
} // namespace

extern "C" __attribute__((visibility("default"))) void* trappedEntry(void*) asm("main");

extern "C" void* trappedEntry(void*) { return nullptr; }
