#pragma once

// The plain functions a bridge's plug-in record points its host at: each finds the bridge's
// instance through the record's ownerObject and calls its member function, so that a bridge
// writes its entry points once, as members. Owner has dispatch, process (with whether it
// accumulates), setParameter and getParameter.

#include "PluginRecord.h"

#include <cstdint>

template <class Owner> class RecordEntries {
public:
    // Points `record`'s entry points and owner at `owner`; the overwriting call only where the
    // served DLL has one.
    static void install(PluginRecord& record, Owner* owner, bool overwriting) {
        record.dispatchProc = &dispatch;
        record.processProc = &accumulate;
        record.overwriteProc = overwriting ? &overwrite : nullptr;
        record.setParamProc = &setParameter;
        record.getParamProc = &getParameter;
        record.ownerObject = owner;
    }

private:
    static Owner& of(PluginRecord* record) { return *static_cast<Owner*>(record->ownerObject); }
    static std::intptr_t TESSALY_CDECL dispatch(PluginRecord* record, std::int32_t opcode,
                                                std::int32_t index, std::intptr_t value, void* ptr,
                                                float opt) {
        return of(record).dispatch(opcode, index, value, ptr, opt);
    }
    static void TESSALY_CDECL accumulate(PluginRecord* record, float** inputs, float** outputs,
                                         std::int32_t frames) {
        of(record).process(inputs, outputs, frames, true);
    }
    static void TESSALY_CDECL overwrite(PluginRecord* record, float** inputs, float** outputs,
                                        std::int32_t frames) {
        of(record).process(inputs, outputs, frames, false);
    }
    static void TESSALY_CDECL setParameter(PluginRecord* record, std::int32_t index, float value) {
        of(record).setParameter(index, value);
    }
    static float TESSALY_CDECL getParameter(PluginRecord* record, std::int32_t index) {
        return of(record).getParameter(index);
    }
};
