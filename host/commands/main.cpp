// zubhost: a command-line host for plug-ins of the Zub interface. It renders audio through a
// plug-in, describes it, validates that it survives a strict host, and shows its editor.

#include "Arguments.h"
#include "CommandHelp.h"
#include "Commands.h"

#include <algorithm>
#include <iostream>

namespace {
int run(const std::string& command, const std::vector<std::string>& words) {
    if (command == "info") return infoCommand(words);
    if (command == "render") return renderCommand(words);
    if (command == "demo") return demoCommand(words);
    if (command == "validate") return validateCommand(words);
    if (command == "editor") return editorCommand(words);
    throw UsageError("unknown command '" + command + "'");
}

bool asksForHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// Help and the version are answered before a command reads its words, so `--help` anywhere
// after a command shows that command's help instead of running it.
int answer(const std::string& first, const std::vector<std::string>& words) {
    if (asksForHelp(first) || first == "help") {
        std::cout << CommandHelp::full();
        return 0;
    }
    if (first == "--version") {
        if (!words.empty()) throw UsageError("--version takes no other words");
        std::cout << "zubhost " << ZUBHOST_VERSION << '\n';
        return 0;
    }
    const CommandHelp* help = CommandHelp::find(first);
    if (help && std::any_of(words.begin(), words.end(), asksForHelp)) {
        std::cout << help->text();
        return 0;
    }
    return run(first, words);
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << CommandHelp::shortUsage();
        return 2;
    }
    const std::string first = argv[1];
    const CommandHelp* help = CommandHelp::find(first);
    try {
        return answer(first, std::vector<std::string>(argv + 2, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "zubhost: " << error.what() << '\n'
                  << (help ? help->usage() : CommandHelp::shortUsage());
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "zubhost: " << error.what() << '\n';
        return 1;
    }
}
