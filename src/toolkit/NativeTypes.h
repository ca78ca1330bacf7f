#pragma once

// The handles of the window system the toolkit is built for. Every toolkit class with work that
// differs between window systems keeps that half in a folder of its own (win32/, x11/) under the
// class's name, and names the system's objects through these types.

#ifdef _WIN32
#include <windows.h>

using NativeWindow = HWND;
using NativeContext = HDC; // what a draw surface draws on
#else
class WindowPicture;

using NativeWindow = unsigned long;   // an X11 window id
using NativeContext = WindowPicture*; // the frame's picture in memory, shown in its window
#endif
