#pragma once

// Creating and destroying an instance the way the entry point does: ask the host for its
// version, place the instance in aligned storage, hand out its embedded record.

#include "AlignedStorage.h"
#include "EffectBase.h"
#include "Opcodes.h"

template <class Plugin> PluginRecord* createPlugin(HostCallback callback) {
    if (callback == nullptr) return nullptr;
    if (callback(nullptr, ReqVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    auto* plugin = placeAligned<Plugin>(callback);
    return plugin ? plugin->pluginRecord() : nullptr;
}

// Runs the destructors from the most derived class down, then gives the storage back.
inline void destroyPlugin(EffectBase* plugin) { destroyAligned(plugin); }
