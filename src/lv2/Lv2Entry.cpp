// The LV2 entry: the one plug-in of the bundle and its calls, each handed to its instance.

#include "Lv2Gate.h"
#include "Lv2Uris.h"

namespace {

Lv2Gate* gate(LV2_Handle instance) { return static_cast<Lv2Gate*>(instance); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    // Null when create refuses the sample rate or the allocation fails, which tells the host that
    // instantiation failed.
    return Lv2Gate::create(sampleRate, features);
}

void connectPort(LV2_Handle instance, std::uint32_t port, void* data) {
    gate(instance)->connectPort(port, data);
}

void activate(LV2_Handle instance) { gate(instance)->activate(); }

void run(LV2_Handle instance, std::uint32_t sampleCount) { gate(instance)->run(sampleCount); }

// create makes instances with nothrow new, so delete is the matching release.
void cleanup(LV2_Handle instance) { delete gate(instance); }

// No extension is offered, so every query gets null.
const void* extensionData(const char*) { return nullptr; }

// No deactivate callback is given; the next activate resets the gate to closed anyway.
const LV2_Descriptor descriptor{PluginUri, instantiate, connectPort, activate,
                                run,       nullptr,     cleanup,     extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    // The bundle holds one plug-in, so only index 0 gets a descriptor and any other index ends the
    // host's enumeration.
    return index == 0 ? &descriptor : nullptr;
}
