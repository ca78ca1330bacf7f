#pragma once

// A number as a user writes it on the command line: the whole word must be one. Portable:
// zubhost's commands and the editor's Windows program read numbers alike.

#include <optional>
#include <string>

// The number the word spells, or nothing when it spells none. A number too small for a double
// (1e-400) reads as 0, or the nearest value a double holds, as it would read as a 32-bit float
// anyway; one too large reads as an infinity, which each caller refuses as out of its range.
std::optional<double> numberIn(const std::string& text);
