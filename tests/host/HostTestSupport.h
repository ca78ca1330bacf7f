#pragma once

// What the host's tests share: where the built programs and plug-ins are, a scratch directory
// per test, and running zubhost as a user would.

#include <filesystem>
#include <string>

struct CommandRun {
    int status;
    std::string output; // standard output and standard error together
};

std::string toyPlugin(const std::string& fault = "None");
std::filesystem::path scratchDirectory(); // fresh and empty for the running test
CommandRun runZubhost(const std::string& arguments);
