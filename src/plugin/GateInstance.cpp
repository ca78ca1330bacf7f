#include "GateInstance.h"

#ifdef _WIN32
#include "AlignedStorage.h"
#include "GateEditor.h"
#endif

// The editor attaches itself once the plug-in is complete. Without storage for it, or in the
// Linux build, which has no editor, editorRef stays null and flagBits at 0x18.
GateInstance::GateInstance(HostCallback callback) : GatePlugin(callback) {
#ifdef _WIN32
    placeAligned<GateEditor>(this);
#endif
}
