// Windows: a process started straight from its command line, with no
// command shell between, its output and errors both into one handle, its
// input from another, with the creation flags given.
#ifndef MORVANE_VALIDATE_STARTPROCESS_H
#define MORVANE_VALIDATE_STARTPROCESS_H

#if defined(_WIN32)

#include <windows.h>

#include <string>
#include <vector>

namespace validate {

// False when no process came (GetLastError() says why); the caller closes
// both handles of process otherwise. output must be inheritable.
inline bool startRedirected(const std::string &command, HANDLE output, PROCESS_INFORMATION &process,
                            HANDLE input = GetStdHandle(STD_INPUT_HANDLE), DWORD flags = 0) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // Wine now and then refuses a process under load (error 1359): try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            Sleep(DWORD(100 * attempt));
        }
        if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                           &startup, &process)) {
            return true;
        }
    }
    return false;
}

} // namespace validate

#endif

#endif
