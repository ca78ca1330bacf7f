#include "GateInstance.h"

#include "AlignedStorage.h"
#include "GateEditor.h"

// The editor attaches itself once the plug-in is complete. Without storage for it, editorRef
// stays null and flagBits at 0x18.
GateInstance::GateInstance(HostCallback callback) : GatePlugin(callback) {
    placeAligned<GateEditor>(this);
}
