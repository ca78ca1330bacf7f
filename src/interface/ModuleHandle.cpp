/*
 * Holds the one definition of moduleHandle, which starts out null.
 */
#include "ModuleHandle.h"

void* moduleHandle = nullptr;
