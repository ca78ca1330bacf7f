#include "EditorInterface.h"

void EditorInterface::idleTick() {
    // Taking the flag and clearing it is one step, so a request raised meanwhile is not lost.
    if (!refreshPending.exchange(false)) return;
    refreshControls();
}
