#include "GateInstance.h"

// The editor is created and attached here, after the plug-in is complete. A build without an
// editor leaves editorRef null and flagBits at 0x18.
GateInstance::GateInstance(HostCallback callback) : GatePlugin(callback) {}
