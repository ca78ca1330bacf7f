#pragma once

// zubhost's help: the overview, each command's synopsis and options. `zubhost --help` prints it
// all, `zubhost COMMAND --help` one command's part, and the manual page is made from the full
// text, so the three never disagree.

#include <string>

struct CommandHelp {
    const char* name;
    const char* synopsis; // the command line, wrapped and indented as printed
    const char* details;  // what it does and each option, one per indented line

    // The command's help, or null for a name that is no command.
    static const CommandHelp* find(const std::string& name);
    // Everything: the overview, then every command's help.
    static std::string full();
    // What a mistyped command line is shown: every synopsis, or one command's.
    static std::string shortUsage();
    std::string usage() const;
    std::string text() const;
};
