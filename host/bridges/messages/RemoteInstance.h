#pragma once

// One instance of a DLL that a helper process serves, as this process's host sees it: a record
// whose entry points forward every call to the instance the helper holds, and whose host
// requests come back to the host's callback. The DLL's editor is offered only where the helper
// carries the DLL's window calls into this process.

#include "EditorInterface.h"
#include "PluginRecord.h"
#include "RecordEntries.h"
#include "RemoteLink.h"
#include "SharedAudio.h"

#include <mutex>
#include <string>
#include <vector>

class RemoteInstance {
public:
    // Calls the DLL's main through the helper behind `link`. Returns null when main gives no
    // record.
    static PluginRecord* create(RemoteLink& link, HostCallback host);
    // Serves the helper's host requests: the handler every link of instances is made with.
    static std::intptr_t serveHostRequest(RemoteLink& link, std::int32_t number,
                                          const MessageHeader& request, std::vector<char>& payload,
                                          std::vector<char>& written);

private:
    RemoteInstance(RemoteLink& link, std::int32_t number, HostCallback host,
                   const PluginRecord& served);

    friend class RecordEntries<RemoteInstance>;
    void setParameter(std::int32_t index, float value);
    float getParameter(std::int32_t index);
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt);
    std::intptr_t forward(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                          float opt);
    void process(float** inputs, float** outputs, std::int32_t frames, bool accumulate);
    bool audioFor(std::size_t frames);
    std::intptr_t audioPathCalls(std::intptr_t size, void* ptr);
    MessageHeader request(MessageKind kind) const;

    PluginRecord shown{}; // the record the host drives
    // One call of this instance at a time, as its buffers below serve every call; a host
    // request may call it again on the same thread.
    std::recursive_mutex callLock;
    RemoteLink& link;
    std::int32_t number;
    HostCallback hostCallback;
    std::size_t inputs{0};
    std::size_t outputs{0};
    SharedAudio audio;
    std::vector<char> answer;                // the last Reply's payload
    std::vector<char> outgoing;              // a text or event block on its way to the helper
    std::vector<char> state;                 // the state block the host was last given
    EditorRect rectangle{};                  // the editor rectangle the host was last given
    std::intptr_t lastProcessNanoseconds{0}; // the DLL's own time in the last processing call
};
