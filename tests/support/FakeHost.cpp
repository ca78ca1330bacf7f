/*
 * Passes every request from the plug-in to the FakeHost that owns the instance, and drives the
 * instance only through the function pointers in its record. The callback finds its host through
 * the record's hostData. While create runs, it uses a thread-local host instead, because a request
 * can arrive with no record or before hostData is set. Each request is logged and then answered by
 * the host's answer function. Every call other than create needs a live instance: one that create
 * returned and that close has not yet ended.
 */
#include "FakeHost.h"

namespace {
// The host being asked while an instance is created: the version query carries no record, and
// a constructor may send requests before hostData is set.
thread_local FakeHost* creatingHost = nullptr;
} // namespace

std::intptr_t TESSALY_CDECL FakeHost::callback(PluginRecord* record, std::int32_t opcode,
                                               std::int32_t index, std::intptr_t value, void* ptr,
                                               float opt) {
    // A set hostData wins. Otherwise the only host that can be found is the one whose create is
    // running on this thread.
    FakeHost* host =
        record && record->hostData ? static_cast<FakeHost*>(record->hostData) : creatingHost;
    // A request with no host to reach is answered 0 and is not logged anywhere.
    if (host == nullptr) return 0;
    HostRequest request{record, opcode, index, value, ptr, opt};
    // The request is logged before answer runs, so an answer function already sees it at the end
    // of requests.
    host->requests.push_back(request);
    return host->answer(request);
}

FakeHost::~FakeHost() {
    // The guard is what prevents a second close: close clears instance, so a test that closed by
    // hand is not closed again here.
    if (instance) close();
}

PluginRecord* FakeHost::create(EntryFunction entry) {
    // This is set only for the length of the entry call. It is reset afterwards, so a later
    // request from a record without hostData cannot reach this host.
    creatingHost = this;
    instance = entry(&FakeHost::callback);
    creatingHost = nullptr;
    // When the entry refuses, it returns null; instance stays null and the destructor sends
    // nothing.
    if (instance) instance->hostData = this;
    return instance;
}

std::intptr_t FakeHost::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) {
    return instance->dispatchProc(instance, opcode, index, value, ptr, opt);
}

void FakeHost::setParameter(std::int32_t index, float value) {
    instance->setParamProc(instance, index, value);
}

float FakeHost::getParameter(std::int32_t index) { return instance->getParamProc(instance, index); }

void FakeHost::processAccumulating(float** inputs, float** outputs, std::int32_t frames) {
    instance->processProc(instance, inputs, outputs, frames);
}

void FakeHost::processOverwriting(float** inputs, float** outputs, std::int32_t frames) {
    instance->overwriteProc(instance, inputs, outputs, frames);
}

std::intptr_t FakeHost::close() {
    // Sends opcode 1, which the header names OpClose, and then forgets the record, since the
    // plug-in has disposed of it.
    std::intptr_t answer = dispatch(1);
    instance = nullptr;
    return answer;
}
