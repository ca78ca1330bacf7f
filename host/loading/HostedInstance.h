#pragma once

// One plug-in instance as zubhost drives it: created through the library's main with zubhost's
// host callback, and from then on reached only through its PluginRecord. The instance answers
// the plug-in's requests (version, sample rate, block size, the wish for MIDI events) and hands
// every text query a guarded buffer of the size a host provides.

#include "GuardedBuffer.h"
#include "OpcodeContract.h"
#include "PluginModule.h"
#include "ProcessEnvironment.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TextAnswer {
    std::string text;
    std::intptr_t answer{0}; // what the opcode answered
    bool withinBuffer{true}; // nothing written past the end, and a terminator inside
};

class HostedInstance {
public:
    static constexpr std::intptr_t HostVersion = 2400;

    // The largest counts a record may declare (and MaxChannels of each): anything beyond is
    // taken for a record that is not one.
    static constexpr std::int32_t MaxPrograms = 65536;
    static constexpr std::int32_t MaxParameters = 65536;

    // Throws std::runtime_error if main refuses or what it returns is not a record of this
    // interface; nothing of the record but its tag, counts and entry points is touched before.
    // A watched instance checks the process environment around every call, main's included
    // (see watchEnvironment).
    explicit HostedInstance(EntryFunction entry, bool watchEnvironment = false);
    ~HostedInstance();
    HostedInstance(const HostedInstance&) = delete;
    HostedInstance& operator=(const HostedInstance&) = delete;

    // What is wrong with a record main returned, or empty when nothing is.
    static std::string recordFault(const PluginRecord* record);

    PluginRecord& record() const { return *instance; }
    bool isOpen() const { return instance != nullptr; }

    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);
    void setParameter(std::int32_t index, float value);
    float parameter(std::int32_t index);
    // Overwriting uses the record's overwriteProc, accumulating its processProc.
    void process(float** inputs, float** outputs, std::int32_t frames, bool accumulate);
    void close();

    // The usual start of a host: open, sample rate, block size, then processing switched on.
    void start(float sampleRate, std::int32_t blockSize);
    void setSampleRate(float rate);
    void setBlockSize(std::int32_t frames);
    bool canOverwrite() const;

    // Asks for a text (opcode, index, value) into a guarded buffer of `size` bytes.
    TextAnswer text(std::int32_t opcode, std::int32_t index, std::size_t size,
                    std::intptr_t value = 0);

    // While watched, every call into the plug-in is checked for changes of the process's
    // floating-point control state and locale; each change is noted with the call's name.
    void watchEnvironment(bool on) { watching = on; }
    const std::vector<std::string>& environmentChanges() const { return changes; }
    // Every call into an instance that is not watched is still checked for a change of the
    // floating-point control state, which the host's own arithmetic would inherit: the first
    // changes of the whole process, with how many there were in all.
    static std::vector<std::string> controlChanges(std::size_t& total);

private:
    static std::intptr_t TESSALY_CDECL callback(PluginRecord* record, std::int32_t opcode,
                                                std::int32_t index, std::intptr_t value, void* ptr,
                                                float opt);
    std::intptr_t answer(std::int32_t opcode);
    template <class Call> void watched(const char* what, std::int32_t number, Call&& call);

    PluginRecord* instance{nullptr};
    float hostSampleRate{44100.0f};
    std::int32_t hostBlockSize{1024};
    bool watching{false};
    std::vector<std::string> changes;
};
