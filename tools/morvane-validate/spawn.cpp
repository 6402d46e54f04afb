#include "spawn.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#if defined(_WIN32)
#include "startprocess.h"
#else
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace validate {

namespace {

const char resultMark[] = "@@morvane-validate-result ";

// A child's output is kept up to this many bytes.
const size_t outputLimit = size_t(1) << 20;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string oneLine(std::string text) {
    for (char &c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The outcome of a child's result line, if its output has one.
std::optional<Outcome> resultLine(const std::string &output) {
    size_t at = output.rfind(resultMark);
    if (at == std::string::npos || (at != 0 && output[at - 1] != '\n')) {
        return std::nullopt;
    }
    size_t start = at + sizeof resultMark - 1;
    size_t end = output.find('\n', start);
    std::string line = output.substr(start, end == std::string::npos ? end : end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back(); // Windows ends its lines with "\r\n"
    }
    std::string word = line.substr(0, line.find(' '));
    std::optional<Outcome::Status> status = statusOfWord(word);
    if (!status) {
        return std::nullopt;
    }
    return Outcome{*status, line.size() > word.size() + 1 ? line.substr(word.size() + 1) : ""};
}

// The line of a child's output that tells what went wrong: a sanitizer's
// report first, else the last line written.
std::string diagnosis(const std::string &output) {
    size_t pos = 0;
    std::string last;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        std::string line = output.substr(pos, end == std::string::npos ? end : end - pos);
        pos = end == std::string::npos ? output.size() : end + 1;
        if (line.find("Sanitizer") != std::string::npos ||
            line.find("runtime error:") != std::string::npos) {
            return line;
        }
        if (!line.empty() && line != "\r") {
            last = line;
        }
    }
    return last;
}

Outcome crashed(const std::string &how, const std::string &diagnosis) {
    std::string reason = how;
    if (!diagnosis.empty()) {
        reason += ": " + oneLine(diagnosis.substr(0, 300));
    }
    return fail(reason);
}

std::string formatLimit(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", seconds);
    return text;
}

// What a finished child's run amounts to. ended says how the process ended
// when that was not cleanly, or is empty.
ChildRun judge(bool timedOut, double limitSeconds, double seconds, const std::string &output,
               const std::string &ended) {
    if (timedOut) {
        return {fail("stopped after its time limit of " + formatLimit(limitSeconds) + " s"),
                seconds};
    }
    std::optional<Outcome> outcome = resultLine(output);
    if (outcome && ended.empty()) {
        return {*outcome, seconds};
    }
    return {crashed(ended.empty() ? "the check's process wrote no result" : ended,
                    outcome ? "" : diagnosis(output)),
            seconds};
}

} // namespace

double checkTimeLimit(const RunOptions &options) {
    if (options.timeLimit > 0) {
        return options.timeLimit;
    }
    // Generous at the base level, growing with the trials above it.
    double trials = double(scaled(options, 1000)) / 1000.0;
    return 60.0 * (trials < 1 ? 1 : trials);
}

int childMain(const RunOptions &options, const std::string &check, const std::string &part) {
    const Check *found = findCheck(check);
    Outcome outcome = found != nullptr ? Outcome{} : fail("no check named " + check);
    if (found != nullptr) {
        CheckContext context{options, check, part, std::mt19937_64{}};
        uint64_t seed = options.seed;
        for (char c : check) {
            seed = (seed ^ uint64_t(static_cast<unsigned char>(c))) * 0x100000001B3ull;
        }
        context.random.seed(seed);
        outcome = found->run(context);
    }
    std::fflush(stdout);
    std::printf("\n%s%s %s\n", resultMark, statusWord(outcome.status),
                oneLine(outcome.reason).c_str());
    std::fflush(stdout);
    return 0;
}

#if defined(_WIN32)

namespace {

std::string selfPath;

std::string quoted(const std::string &arg) {
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

} // namespace

void setSelfPath(const char *argv0) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    selfPath = length > 0 && length < sizeof path ? std::string(path, length) : argv0;
}

ChildRun runInChild(const RunOptions &options, const std::string &check, const std::string &part,
                    double limitSeconds) {
    Clock::time_point start = Clock::now();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return {fail("cannot make a pipe to a child"), 0};
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string command = quoted(selfPath) + " --child " + quoted(check) + " --part " +
                          quoted(part) + " --strictness " + std::to_string(options.strictness) +
                          " --seed " + std::to_string(options.seed) + " --time-limit " +
                          formatLimit(limitSeconds) + " " + quoted(options.modulePath);
    PROCESS_INFORMATION process{};
    bool started = startRedirected(command, writeEnd, process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return {fail("cannot start a child process: error " + std::to_string(GetLastError())), 0};
    }
    std::string output;
    bool timedOut = false;
    for (;;) {
        DWORD available = 0;
        if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                if (output.size() < outputLimit) {
                    output.append(buffer, got);
                }
                continue;
            }
        }
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
            // Whatever is left in the pipe.
            char buffer[4096];
            DWORD got = 0;
            while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) &&
                   available > 0 && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) &&
                   got > 0) {
                output.append(buffer, got);
            }
            break;
        }
        if (secondsSince(start) > limitSeconds) {
            TerminateProcess(process.hProcess, 124);
            WaitForSingleObject(process.hProcess, INFINITE);
            timedOut = true;
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    char how[64] = "";
    if (code != 0) {
        std::snprintf(how, sizeof how, "the check's process ended with code 0x%lX",
                      static_cast<unsigned long>(code));
    }
    return judge(timedOut, limitSeconds, secondsSince(start), output, how);
}

#else

void setSelfPath(const char *) {}

ChildRun runInChild(const RunOptions &options, const std::string &check, const std::string &part,
                    double limitSeconds) {
    Clock::time_point start = Clock::now();
    int fds[2];
    if (pipe(fds) != 0) {
        return {fail("cannot make a pipe to a child"), 0};
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {fail("cannot fork a child process"), 0};
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        RunOptions child = options;
        child.timeLimit = limitSeconds;
        int code = childMain(child, check, part);
        std::fflush(nullptr);
        _exit(code);
    }
    close(fds[1]);
    std::string output;
    bool timedOut = false;
    for (;;) {
        double left = limitSeconds - secondsSince(start);
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{fds[0], POLLIN, 0};
        int ready = poll(&wait, 1, int(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break; // the child is done with its output
        }
        if (output.size() < outputLimit) {
            output.append(buffer, size_t(got));
        }
    }
    close(fds[0]);
    if (timedOut) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string how;
    if (WIFSIGNALED(status)) {
        const char *name = strsignal(WTERMSIG(status));
        how = "crashed with signal " + std::to_string(WTERMSIG(status)) + " (" +
              (name != nullptr ? name : "?") + ")";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        how = "the check's process ended with code " +
              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return judge(timedOut, limitSeconds, secondsSince(start), output, how);
}

#endif

} // namespace validate
