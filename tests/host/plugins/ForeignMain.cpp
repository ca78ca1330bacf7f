// Libraries whose main is not the entry point of a plug-in of this interface, as zubhost may be
// handed them by mistake (FOREIGN_KIND picks one): an ordinary program's main, whose outcome
// depends on what the registers hold, one that crashes, and mains that return something that is
// not a record of this interface.

#include "PluginRecord.h"

#include <cstring>

#define ForeignProgram 1
#define ForeignTag 2
#define ForeignCounts 3
#define ForeignCrash 4

#if FOREIGN_KIND == ForeignProgram
// What a command-line program's main does with its arguments; called with a host's callback in
// place of them it reads whatever the registers hold.
extern "C" __attribute__((visibility("default"))) int main(int argc, char** argv) {
    std::size_t length = 0;
    for (int i = 0; i < argc; ++i)
        length += std::strlen(argv[i]);
    return int(length);
}
#elif FOREIGN_KIND == ForeignCrash
extern "C" __attribute__((visibility("default"))) int main(int, char**) {
    volatile int* nowhere = nullptr;
    return *nowhere;
}
#else
namespace {
PluginRecord record{};
std::intptr_t TESSALY_CDECL dispatch(PluginRecord*, std::int32_t, std::int32_t, std::intptr_t,
                                     void*, float) {
    return 0;
}
void process(PluginRecord*, float**, float**, std::int32_t) {}
void setParameter(PluginRecord*, std::int32_t, float) {}
float parameter(PluginRecord*, std::int32_t) { return 0.0f; }
} // namespace

extern "C" __attribute__((visibility("default")))
PluginRecord* foreignEntry(HostCallback) asm("main");

extern "C" PluginRecord* foreignEntry(HostCallback) {
    record.recordTag = FOREIGN_KIND == ForeignTag ? fourCharCode("ZubQ") : RecordTag;
    record.dispatchProc = dispatch;
    record.processProc = process;
    record.setParamProc = setParameter;
    record.getParamProc = parameter;
    record.inputCount = 2;
    record.outputCount = 2;
    record.paramCount = FOREIGN_KIND == ForeignCounts ? 0x40000000 : 1;
    return &record;
}
#endif
