#pragma once

// One instance of an emulated plug-in as the host sees it: a native record whose entry points
// copy the call's buffers, texts and events into emulated memory, call the DLL's entry point and
// copy the results back, sizes checked both ways.

#include "EditorInterface.h"
#include "EventBlock.h"
#include "OpcodeContract.h"
#include "PluginRecord.h"
#include "Record32.h"
#include "RecordEntries.h"
#include "SystemFunctions.h"

#include <cstdint>
#include <string>
#include <vector>

class EmulatedDll;
class Emulator;

class EmulatedInstance {
public:
    // Throws std::runtime_error when the emulated record does not have the 32-bit layout.
    EmulatedInstance(EmulatedDll& plugin, std::uint32_t emulatedRecord, HostCallback host);
    ~EmulatedInstance();
    EmulatedInstance(const EmulatedInstance&) = delete;
    EmulatedInstance& operator=(const EmulatedInstance&) = delete;

    PluginRecord* record() { return &native; }
    // Answers a request the DLL sends through its host callback.
    std::intptr_t request(std::int32_t opcode, std::int32_t index, std::int32_t value,
                          std::uint32_t ptr, float opt);

private:
    friend class RecordEntries<EmulatedInstance>;
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt);
    void setParameter(std::int32_t index, float value);
    float getParameter(std::int32_t index);

    // Runs `call` under the plug-in's lock while the DLL is served; `failed` when it is not, or
    // when the call fails.
    template <class Answer, class Call> Answer served(Answer failed, Call&& call);
    std::intptr_t carryOut(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt);
    std::int32_t callDispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                              std::uint32_t ptr, float opt);
    std::intptr_t exchangeBytes(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                void* ptr, float opt, const OpcodeContract& contract,
                                std::uint32_t inputLength);
    // The DLL stores the address of its rectangle; the host gets a copy's.
    std::intptr_t editorRect(std::int32_t index, std::intptr_t value, void* ptr, float opt);
    std::intptr_t getState(std::int32_t index, void* ptr);
    std::intptr_t setState(std::int32_t index, std::intptr_t size, void* ptr);
    std::intptr_t passEvents(const EventBlock* block);
    void process(float** inputs, float** outputs, std::int32_t frames, bool accumulate);
    void runProcess(float** inputs, float** outputs, std::int32_t frames, bool accumulate);
    // Whether the guard zones on either side of a channel's buffer, which starts at `start` in
    // emulated memory, are as they were filled.
    bool guardsIntact(std::uint32_t start, std::uint32_t channelBytes);
    std::uint32_t reserve(std::uint32_t& area, std::uint32_t& capacity, std::uint32_t size);
    Record32 readRecord();
    void refreshRecord();

    EmulatedDll& plugin;
    Emulator& cpu;
    const std::uint32_t emulatedRecord;
    HostCallback hostCallback;
    PluginRecord native{};
    std::uint32_t eventArea{0};
    std::uint32_t eventCapacity{0};
    std::uint32_t audioArea{0};
    std::uint32_t audioCapacity{0};
    std::vector<std::uint8_t> stateCopy; // the last state block handed to the host
    EditorRect editorRectangle{};        // the last editor rectangle handed to the host
    // The DLL's own calls of the functions an audio path must not call, in OpEvents and the
    // processing calls after the first one, which may set up what later ones use.
    WatchedCalls audioPathCalls;
    bool processed{false};
};
