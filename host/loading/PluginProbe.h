#pragma once

// A first look at a library before a command trusts it: it is opened, and its main called, in a
// child process, and the record that comes back is checked there (tag, declared counts, entry
// points). A library whose constructor ends the process, crashes or hangs, or whose main is
// something else, which may crash or return anything, gives a clear error instead of taking
// zubhost down.

#include <string>

class PluginProbe {
public:
    static constexpr double TimeLimitSeconds = 60.0;

    // Throws std::runtime_error saying what is wrong with the library at `path`; the child is
    // killed after `timeLimitSeconds`.
    static void check(const std::string& path, double timeLimitSeconds = TimeLimitSeconds);
};
