#pragma once

// An output written beside its target under a temporary name and renamed into place only when
// complete, so a failed or interrupted run leaves the previous file as it was. Making one
// creates the temporary file at once, which proves the folder writable before any work starts,
// and refuses a target its user may not write. The temporary file is removed when the output
// is dropped uncommitted, when a signal ends the program mid-write, and when something the
// program loaded calls exit() before the commit (which also makes the exit status 1). What no
// process can clean up after itself (SIGKILL, _exit) the next output of the same name removes:
// each temporary file is locked while its run lives.

#include <string>

class OutputFile {
public:
    explicit OutputFile(const std::string& target); // throws std::runtime_error
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where to write the contents until commit.
    const std::string& temporaryPath() const { return temporary; }
    const std::string& targetPath() const { return target; }
    // Renames the written file onto the target; throws std::runtime_error when it cannot.
    void commit();

private:
    std::string target;
    std::string temporary;
    int slot{-1}; // in the table the signal handler cleans up
    int lock{-1}; // the temporary file, locked while this run writes it
    bool committed{false};
};
