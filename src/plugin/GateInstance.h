#pragma once

// The class the entry point creates: the gate plug-in together with its editor.

#include "GatePlugin.h"

class GateInstance : public GatePlugin {
public:
    explicit GateInstance(HostCallback callback);
};
