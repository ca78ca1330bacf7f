#pragma once

// A host for tests: creates instances through an entry point, answers every request the plug-in
// sends (the version query included), records each one, and drives the instance only through its
// PluginRecord.

#include "PluginRecord.h"

#include <cstdint>
#include <functional>
#include <vector>

struct HostRequest {
    PluginRecord* record;
    std::int32_t opcode;
    std::int32_t index;
    std::intptr_t value;
    void* ptr;
    float opt;
};

using EntryFunction = PluginRecord*(TESSALY_CDECL*)(HostCallback);

class FakeHost {
public:
    static constexpr std::intptr_t DefaultVersion = 2400;

    FakeHost() = default;
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;
    ~FakeHost(); // closes the instance if a test left it open

    // Calls the entry point; null when it refused. The record's hostData points at this host.
    PluginRecord* create(EntryFunction entry);

    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);
    void setParameter(std::int32_t index, float value);
    float getParameter(std::int32_t index);
    void processAccumulating(float** inputs, float** outputs, std::int32_t frames);
    void processOverwriting(float** inputs, float** outputs, std::int32_t frames);
    std::intptr_t close(); // OpClose; the record is gone afterwards

    PluginRecord* record() const { return instance; }

    // What the host answers; by default the version to ReqVersion and 0 to everything else.
    std::function<std::intptr_t(const HostRequest&)> answer = [](const HostRequest& request) {
        return request.opcode == 1 ? DefaultVersion : std::intptr_t(0);
    };
    std::vector<HostRequest> requests;

    static std::intptr_t TESSALY_CDECL callback(PluginRecord* record, std::int32_t opcode,
                                                std::int32_t index, std::intptr_t value, void* ptr,
                                                float opt);

private:
    PluginRecord* instance{nullptr};
};
