#pragma once

// The zubhost commands. Each takes the words after its name and answers the exit status; a
// UsageError or std::runtime_error it throws is reported by main.

#include <string>
#include <vector>

int infoCommand(const std::vector<std::string>& words);
int renderCommand(const std::vector<std::string>& words);
int demoCommand(const std::vector<std::string>& words);
int validateCommand(const std::vector<std::string>& words);
int editorCommand(const std::vector<std::string>& words);

// The plug-in built next to zubhost, for commands run without a plug-in path.
std::string bundledPlugin();
