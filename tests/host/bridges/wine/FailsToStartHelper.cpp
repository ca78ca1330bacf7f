// Stands in for the bridge's helper as Wine sometimes starts it on a busy machine: its first
// starts end at once with status 1, saying nothing; a later one runs the real helper beside it
// with the same arguments and standard handles, and ends as it ends.
//   TESSALY_TEST_STARTS   a file that gets one byte per start
//   TESSALY_TEST_FAILING  how many starts fail (default 1)

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
long startsSoFar(const char* counter) {
    std::FILE* file = std::fopen(counter, "ab");
    if (file == nullptr) return 0;
    std::fputc('.', file);
    std::fseek(file, 0, SEEK_END); // the C runtime's position in append mode is its own
    long starts = std::ftell(file);
    std::fclose(file);
    return starts;
}

std::string helperBeside() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string own = path;
    return own.substr(0, own.find_last_of('\\') + 1) + "tessaly_wine_helper.exe";
}
} // namespace

int main(int argc, char** argv) {
    const char* counter = std::getenv("TESSALY_TEST_STARTS");
    const char* failing = std::getenv("TESSALY_TEST_FAILING");
    if (argc != 2 || counter == nullptr) return 2;
    if (startsSoFar(counter) <= (failing ? std::atol(failing) : 1)) return 1;
    std::string commandLine = "\"" + helperBeside() + "\" \"" + argv[1] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION helper{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &helper))
        return 2;
    WaitForSingleObject(helper.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(helper.hProcess, &status);
    return int(status);
}
