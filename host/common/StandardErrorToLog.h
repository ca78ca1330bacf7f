#pragma once

// Standard error sent to a file without a name while the object lives, for what libraries and
// programs say that concerns no user: nothing is left behind however zubhost ends, processes
// started meanwhile keep the file, and the last line is at hand to quote when what spoke fails.

#include <string>

class StandardErrorToLog {
public:
    StandardErrorToLog(); // throws std::runtime_error when no log can be opened
    ~StandardErrorToLog();
    StandardErrorToLog(const StandardErrorToLog&) = delete;
    StandardErrorToLog& operator=(const StandardErrorToLog&) = delete;

    // The log's last line that is not empty, as the likeliest to say why something gave up.
    std::string lastLine() const;

private:
    int log{-1};
    int saved{-1};
};
