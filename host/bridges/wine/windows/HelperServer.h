#pragma once

// The Windows form of the serving side: the helper program under Wine serves the DLL it loaded
// over its standard input and output, and watches the DLL's audio path through its import
// table.

#include "PluginServer.h"

#include <windows.h>

class HelperServer : public PluginServer {
public:
    HelperServer(HANDLE input, HANDLE output, Entry entry);

private:
    bool read(void* bytes, std::size_t size, double seconds) override;
    bool write(const void* bytes, std::size_t size) override;
    std::unique_ptr<AudioPathWatch> watchAudioPath(PluginRecord* record) override;
    std::int64_t workingSet() override;

    HANDLE in;
    HANDLE out;
};
