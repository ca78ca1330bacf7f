// A small Windows program that the tests of WineProcess start under Wine: it answers one command
// per input line, so a test can see its input, output, environment and ending.
//   echo TEXT    writes TEXT and a line end
//   env NAME     writes the variable's value, or "(unset)"
//   exit N       ends with status N
//   hang         sleeps for ever without reading or writing

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
    char line[512];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (std::strncmp(line, "echo ", 5) == 0) {
            std::printf("%s\n", line + 5);
        } else if (std::strncmp(line, "env ", 4) == 0) {
            const char* value = std::getenv(line + 4);
            std::printf("%s\n", value ? value : "(unset)");
        } else if (std::strncmp(line, "exit ", 5) == 0) {
            std::exit(std::atoi(line + 5));
        } else if (std::strcmp(line, "hang") == 0) {
            Sleep(INFINITE);
        }
        std::fflush(stdout);
    }
    return 0;
}
