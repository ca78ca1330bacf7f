// zubhost: a command-line host for plug-ins of the Zub interface. It renders audio through a
// plug-in, describes it, validates that it survives a strict host, and shows its editor.

#include "Arguments.h"
#include "Commands.h"

#include <cstring>
#include <iostream>

namespace {
constexpr char Usage[] = R"(usage:
  zubhost info PLUGIN [--json]
  zubhost render PLUGIN --midi NOTES.mid [--in IN.wav] --out OUT.wav
                 [--sample-rate HZ] [--block FRAMES] [--program N] [--set PARAM=VALUE]...
                 [--accumulate] [--tail SECONDS] [--max-length SECONDS] [--plot OUT.png]
  zubhost demo [PLUGIN] [--out-dir DIR]
  zubhost validate PLUGIN [--seed N] [--only CHECK]... [--skip CHECK]... [--time-limit SECONDS]
                   [--list]
  zubhost editor PLUGIN [--screenshot OUT.png] [--program N] [--set PARAM=VALUE]...
                 [--click X,Y]... [--drag X1,Y1:X2,Y2]... [--modifiers shift|control|alt]
                 [--time-limit SECONDS]
)";

int run(const std::string& command, const std::vector<std::string>& words) {
    if (command == "info") return infoCommand(words);
    if (command == "render") return renderCommand(words);
    if (command == "demo") return demoCommand(words);
    if (command == "validate") return validateCommand(words);
    if (command == "editor") return editorCommand(words);
    if (command == "help" || command == "--help" || command == "-h") {
        std::cout << Usage;
        return 0;
    }
    throw UsageError("unknown command '" + command + "'");
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << Usage;
        return 2;
    }
    try {
        return run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "zubhost: " << error.what() << "\n\n" << Usage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "zubhost: " << error.what() << '\n';
        return 1;
    }
}
