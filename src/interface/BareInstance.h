#pragma once

// The instance the entry point creates until the gate plug-in takes its place: the base classes
// with their defaults and a processing call that leaves the outputs alone.

#include "EffectBaseExt.h"

class BareInstance : public EffectBaseExt {
public:
    explicit BareInstance(HostCallback callback) : EffectBaseExt(callback, 1, 1) {}
    void processAccumulating(float**, float**, std::int32_t) override {}
};
