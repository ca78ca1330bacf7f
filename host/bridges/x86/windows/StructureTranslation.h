#pragma once

// The window-system structures of the emulated DLL's calls, translated between their 32-bit
// layouts (Structures32.h) and the native ones Wine's functions take and fill. Structures of
// the same layout in both worlds are copied as they are.

#include "Structures32.h"

#include <ole2.h>
#include <windows.h>

static_assert(sizeof(RECT) == sizeof(Rect32) && sizeof(POINT) == sizeof(Point32));
static_assert(sizeof(SIZE) == Size32Bytes && sizeof(LOGFONTA) == LogFont32Bytes);
static_assert(sizeof(LOGPEN) == LogPen32Bytes && sizeof(GUID) == Guid32Bytes);
static_assert(sizeof(WIN32_FIND_DATAA) == FindData32Bytes);

PAINTSTRUCT widened(const Paint32& narrow);
MSG widened(const Message32& narrow);
LOGBRUSH widened(const Brush32& narrow);
// The target device is left out: it does not cross.
FORMATETC widened(const Format32& narrow);

// False when a handle of the structure does not fit the DLL's 32 bits.
bool narrowed(const PAINTSTRUCT& wide, Paint32& narrow);
bool narrowed(const MSG& wide, Message32& narrow);
// Its bits stay null: they live in this process.
Bitmap32 narrowed(const BITMAP& wide);
