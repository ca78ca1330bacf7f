#pragma once

#include <cstddef>

// The size of the path buffers of a file drop.
constexpr std::size_t DroppedPathSize = 1024;

// Rewrites `path`, a buffer of DroppedPathSize bytes, into the target of the shell shortcut it
// names, when it ends in ".lnk" (any case). Anything that fails leaves `path` as it was.
void resolveShortcut(char* path);
