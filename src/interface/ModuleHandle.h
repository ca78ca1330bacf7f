#pragma once

// The library's own module instance handle, stored by the load-time entry; the toolkit loads its
// bitmaps and registers its window class with it. Null on platforms without one.
extern void* moduleHandle;
