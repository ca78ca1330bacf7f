#include "EditorInterface.h"

void EditorInterface::idleTick() {
    if (refreshPending == 0) return;
    refreshPending = 0;
    refreshControls();
}
