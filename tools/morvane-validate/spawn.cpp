#include "tools/morvane-validate/spawn.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#if defined(_WIN32)
#include "tools/morvane-validate/startprocess.h"
#else
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

namespace validate {

namespace {

// The result channel's words: "NONCE result STATUS REASON" from the check,
// and natively "NONCE ended WAIT_STATUS left COUNT" from its keeper.
const char resultWord[] = "result", endedWord[] = "ended";

// The last this many bytes of a child's output are kept for the report.
const size_t outputTail = size_t(64) << 10;
// A result channel says no more than this.
const size_t resultLimit = size_t(64) << 10;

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

// Appends to a child's output, keeping its last part.
void keepTail(std::string &output, const char *data, size_t size) {
    output.append(data, size);
    if (output.size() > 2 * outputTail) {
        output.erase(0, output.size() - outputTail);
    }
}

// A number that only this run of a check knows, which every message on its
// result channel starts with.
uint64_t freshNonce() {
    std::random_device device;
    uint64_t nonce = (uint64_t(device()) << 32) ^ device();
    return nonce ^ uint64_t(Clock::now().time_since_epoch().count());
}

std::string nonceText(uint64_t nonce) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, nonce);
    return text;
}

std::string resultMessage(uint64_t nonce, const Outcome &outcome) {
    return nonceText(nonce) + " " + resultWord + " " + statusWord(outcome.status) + " " +
           oneLine(outcome.reason) + "\n";
}

// What a result channel said: the check's outcome, and natively how its
// process ended and what it left running.
struct Said {
    std::optional<Outcome> outcome;
    std::optional<int> waitStatus;
    long left = 0;
};

// The lines of channel that start with the nonce; any other is not the
// check's and counts for nothing.
Said readChannel(const std::string &channel, uint64_t nonce) {
    Said said;
    std::string mark = nonceText(nonce) + " ";
    for (size_t pos = 0; pos < channel.size();) {
        size_t end = channel.find('\n', pos);
        if (end == std::string::npos) {
            break; // a line cut short is no message
        }
        std::string line = channel.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind(mark, 0) != 0) {
            continue;
        }
        line.erase(0, mark.size());
        std::string word = line.substr(0, line.find(' '));
        std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
        if (word == resultWord) {
            std::string status = rest.substr(0, rest.find(' '));
            if (std::optional<Outcome::Status> known = statusOfWord(status)) {
                said.outcome = Outcome{
                    *known, rest.size() > status.size() ? rest.substr(status.size() + 1) : ""};
            }
        } else if (word == endedWord) {
            int waitStatus = 0;
            long left = 0;
            if (std::sscanf(rest.c_str(), "%d left %ld", &waitStatus, &left) == 2) {
                said.waitStatus = waitStatus;
                said.left = left;
            }
        }
    }
    return said;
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
// when that was not cleanly, or is empty; left counts the processes it left
// running, which were ended.
ChildRun judge(bool timedOut, double limitSeconds, double seconds, const std::string &output,
               const std::optional<Outcome> &result, const std::string &ended, long left) {
    if (timedOut) {
        return {fail("stopped after its time limit of " + formatLimit(limitSeconds) + " s"),
                seconds};
    }
    Outcome outcome = result && ended.empty()
                          ? *result
                          : crashed(ended.empty() ? "the check's process wrote no result" : ended,
                                    result ? "" : diagnosis(output));
    if (left > 0) {
        std::string what = "the check's process left " + std::to_string(left) +
                           (left == 1 ? " process" : " processes") + " running";
        outcome = outcome.status == Outcome::Fail ? fail(outcome.reason + "; " + what) : fail(what);
    }
    return {outcome, seconds};
}

// Runs the check or part.
Outcome runCheck(const RunOptions &options, const std::string &check, const std::string &part) {
    const Check *found = findCheck(check);
    if (found == nullptr) {
        return fail("no check named " + check);
    }
    uint64_t seed = options.seed;
    for (char c : check) {
        seed = (seed ^ uint64_t(static_cast<unsigned char>(c))) * 0x100000001B3ull;
    }
    CheckContext context{options, check, part, std::mt19937_64{seed}, seed};
    return found->run(context);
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

#if defined(_WIN32)

namespace {

std::string selfPath;

// Checks run side by side from threads of the validator: a child inherits
// every inheritable handle there is when it starts, so the pipes of one
// child are made, handed on and closed here before another child starts.
std::mutex startLock;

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

// Reads what the pipe has now, keeping its tail or up to the limit of a
// result channel; false when nothing was there.
bool readSome(HANDLE pipe, std::string &text, bool tail) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
        return false;
    }
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) {
        return false;
    }
    if (tail) {
        keepTail(text, buffer, got);
    } else if (text.size() < resultLimit) {
        text.append(buffer, got);
    }
    return true;
}

// A job that ends every process in it when its last handle closes, and
// lets none break away.
HANDLE killingJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The processes still running in job.
long activeIn(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr)) {
        return 0;
    }
    return long(accounting.ActiveProcesses);
}

} // namespace

void setSelfPath(const char *argv0) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    selfPath = length > 0 && length < sizeof path ? std::string(path, length) : argv0;
}

int childMain(const RunOptions &options, const std::string &check, const std::string &part) {
    // The result channel's handle and nonce come first on the input, from
    // the validator; run by hand, the result line goes on the output.
    char line[64] = "";
    DWORD got = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    unsigned long long handle = 0;
    uint64_t nonce = 0;
    bool channel = GetFileType(input) == FILE_TYPE_PIPE &&
                   ReadFile(input, line, sizeof line - 1, &got, nullptr) &&
                   std::sscanf((line[got] = '\0', line), "%llu %" SCNx64, &handle, &nonce) == 2;
    Outcome outcome = runCheck(options, check, part);
    std::fflush(stdout);
    if (!channel) {
        std::printf("\n%s %s\n", statusWord(outcome.status), oneLine(outcome.reason).c_str());
        return 0;
    }
    std::string message = resultMessage(nonce, outcome);
    DWORD wrote = 0;
    WriteFile(reinterpret_cast<HANDLE>(uintptr_t(handle)), message.data(), DWORD(message.size()),
              &wrote, nullptr);
    return 0;
}

ChildRun runInChild(const RunOptions &options, const std::string &check, const std::string &part,
                    double limitSeconds) {
    Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> starting(startLock);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // The output, the result channel, and the input that says which handle
    // the channel is.
    HANDLE readEnd = nullptr, writeEnd = nullptr, resultRead = nullptr, resultWrite = nullptr,
           inputRead = nullptr, inputWrite = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0) ||
        !CreatePipe(&resultRead, &resultWrite, &inherit, 0) ||
        !CreatePipe(&inputRead, &inputWrite, &inherit, 0)) {
        for (HANDLE handle : {readEnd, writeEnd, resultRead, resultWrite, inputRead}) {
            if (handle != nullptr) {
                CloseHandle(handle);
            }
        }
        return {fail("cannot make a pipe to a child"), 0};
    }
    for (HANDLE own : {readEnd, resultRead, inputWrite}) {
        SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
    std::string command = quoted(selfPath) + " --child " + quoted(check) + " --part " +
                          quoted(part) + " --strictness " + std::to_string(options.strictness) +
                          " --seed " + std::to_string(options.seed) + " --host " +
                          quoted(options.host) + " --time-limit " + formatLimit(limitSeconds) +
                          " --share " + std::to_string(options.share) + "/" +
                          std::to_string(options.shares) + " " + quoted(options.modulePath);
    HANDLE job = killingJob();
    PROCESS_INFORMATION process{};
    bool started = startRedirected(command, writeEnd, process, inputRead, CREATE_SUSPENDED);
    CloseHandle(writeEnd);
    CloseHandle(inputRead);
    // The child has its own copy, under the same number, which the greeting
    // names.
    CloseHandle(resultWrite);
    starting.unlock();
    if (!started) {
        for (HANDLE handle : {readEnd, resultRead, inputWrite, job}) {
            if (handle != nullptr) {
                CloseHandle(handle);
            }
        }
        return {fail("cannot start a child process: error " + std::to_string(GetLastError())), 0};
    }
    // In the job before it runs, so that all it starts is in the job too.
    if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(process.hThread);
    uint64_t nonce = freshNonce();
    std::string greeting = std::to_string(uintptr_t(resultWrite)) + " " + nonceText(nonce) + "\n";
    DWORD wrote = 0;
    WriteFile(inputWrite, greeting.data(), DWORD(greeting.size()), &wrote, nullptr);
    CloseHandle(inputWrite);
    std::string output, said;
    bool timedOut = false;
    for (;;) {
        if (readSome(readEnd, output, true) || readSome(resultRead, said, false)) {
            continue;
        }
        if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
            break;
        }
        if (secondsSince(start) > limitSeconds) {
            timedOut = true;
            break;
        }
    }
    long left = 0;
    if (timedOut) {
        if (job != nullptr) {
            TerminateJobObject(job, 124);
        }
        TerminateProcess(process.hProcess, 124);
        WaitForSingleObject(process.hProcess, INFINITE);
    } else if (job != nullptr && (left = activeIn(job)) > 0) {
        TerminateJobObject(job, 124);
    }
    // What the pipes hold by now; a process the module started may keep
    // writing to the output.
    for (int round = 0; round < 256 && readSome(readEnd, output, true); ++round) {
    }
    while (readSome(resultRead, said, false)) {
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    CloseHandle(resultRead);
    if (job != nullptr) {
        CloseHandle(job); // ends what is left in it
    }
    char how[64] = "";
    if (code != 0) {
        std::snprintf(how, sizeof how, "the check's process ended with code 0x%lX",
                      static_cast<unsigned long>(code));
    }
    return judge(timedOut, limitSeconds, secondsSince(start), output,
                 readChannel(said, nonce).outcome, how, left);
}

#else

namespace {

// Whether this process adopts the orphans of its checks' processes (the
// validator's own process, not a check's).
bool adoptsOrphans = false;

// The validator's own file, which each check's keeper is started from.
std::string selfPath;

// The keeper's result channel, handed on under this number.
const int keeperChannel = 3;

// Checks run side by side from threads of the validator: forks and the
// ending of orphans take turns, and spare the keepers still running.
std::mutex keepersLock;
std::vector<pid_t> runningKeepers;
pid_t validatorPid = 0;

// The turn: in the validator's own process only. A check's process, forked
// while the lock was held, starts its parts one after another.
std::unique_lock<std::mutex> keepersTurn() {
    return getpid() == validatorPid ? std::unique_lock<std::mutex>(keepersLock)
                                    : std::unique_lock<std::mutex>();
}

// In a fresh keeper: closes every descriptor but the standard ones and
// keep, so that the pipes of the checks running beside it stay theirs and
// end when their own check does.
void closeOthers(std::initializer_list<int> keep) {
    std::vector<int> open;
    if (DIR *folder = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(folder)) {
            int fd = 0;
            const char *name = entry->d_name;
            if (std::from_chars(name, name + std::strlen(name), fd).ec == std::errc() && fd > 2 &&
                fd != dirfd(folder) && std::find(keep.begin(), keep.end(), fd) == keep.end()) {
                open.push_back(fd);
            }
        }
        closedir(folder);
    }
    for (int fd : open) {
        close(fd);
    }
}

void writeAll(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        done += size_t(wrote);
    }
}

// The children of pid, from what each of its threads started.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> found;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *folder = opendir(tasks.c_str());
    while (dirent *entry = folder != nullptr ? readdir(folder) : nullptr) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        FILE *file = std::fopen((tasks + "/" + entry->d_name + "/children").c_str(), "r");
        for (long child; file != nullptr && std::fscanf(file, "%ld", &child) == 1;) {
            found.push_back(pid_t(child));
        }
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    if (folder != nullptr) {
        closedir(folder);
    }
    return found;
}

bool isZombie(pid_t pid) {
    FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (file == nullptr) {
        return true; // gone already
    }
    char text[512];
    size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = '\0';
    // "pid (name) state ...": the name may hold any character.
    const char *close = std::strrchr(text, ')');
    char state = 0;
    return close == nullptr || std::sscanf(close + 1, " %c", &state) != 1 || state == 'Z';
}

bool isSpared(const std::vector<pid_t> &spared, pid_t pid) {
    return std::find(spared.begin(), spared.end(), pid) != spared.end();
}

// The live processes below this one, leaving out spared and theirs; reaps
// this process's dead children on the way.
std::vector<pid_t> liveDescendants(const std::vector<pid_t> &spared) {
    std::vector<pid_t> found, next = childrenOf(getpid());
    for (pid_t pid : next) {
        if (!isSpared(spared, pid) && isZombie(pid)) {
            waitpid(pid, nullptr, WNOHANG);
        }
    }
    for (size_t depth = 0; !next.empty() && depth < 64; ++depth) {
        std::vector<pid_t> below;
        for (pid_t pid : next) {
            if (isSpared(spared, pid) || isZombie(pid)) {
                continue;
            }
            found.push_back(pid);
            for (pid_t child : childrenOf(pid)) {
                below.push_back(child);
            }
        }
        next = below;
    }
    return found;
}

// Kills every process below this one but spared and theirs, and reaps
// them; gives how many there were at first.
size_t endDescendants(const std::vector<pid_t> &spared) {
    std::vector<pid_t> found = liveDescendants(spared);
    size_t count = found.size();
    for (int round = 0; !found.empty() && round < 1000; ++round) {
        for (pid_t pid : found) {
            kill(pid, SIGKILL);
        }
        usleep(1000);
        found = liveDescendants(spared);
    }
    liveDescendants(spared); // the last of the dead
    return count;
}

// The check's keeper: a process of the validator's own, in a process group
// of its own, that runs the check in a worker below it, adopts whatever the
// worker leaves, counts and ends it, and says how the worker ended. Its
// output and errors are already the check's output pipe.
[[noreturn]] void keep(const RunOptions &options, const std::string &check, const std::string &part,
                       int channel, uint64_t nonce) {
#if defined(__linux__)
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    pid_t worker = fork();
    if (worker == 0) {
        Outcome outcome = runCheck(options, check, part);
        std::fflush(nullptr);
        writeAll(channel, resultMessage(nonce, outcome));
        _exit(0);
    }
    // The keeper writes nothing there: the output ends with what the
    // worker and the module started.
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    close(devNull);
    int status = 0;
    if (worker < 0) {
        writeAll(channel, resultMessage(nonce, fail("cannot fork a child process")));
    } else {
        while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
        }
    }
    size_t left = worker > 0 ? endDescendants({}) : 0;
    writeAll(channel, nonceText(nonce) + " " + endedWord + " " + std::to_string(status) + " left " +
                          std::to_string(left) + "\n");
    _exit(0);
}

// How a worker's wait status reads, or empty for a clean exit.
std::string howEnded(int status) {
    if (WIFSIGNALED(status)) {
        const char *name = strsignal(WTERMSIG(status));
        return "crashed with signal " + std::to_string(WTERMSIG(status)) + " (" +
               (name != nullptr ? name : "?") + ")";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the check's process ended with code " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return "";
}

// Reads what fd has now into text, keeping its tail or up to the limit of a
// result channel. Gives the bytes read, 0 at the end, -1 for nothing now.
ssize_t readSome(int fd, std::string &text, bool tail) {
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
        return errno == EINTR || errno == EAGAIN ? -1 : 0;
    }
    if (tail) {
        keepTail(text, buffer, size_t(got));
    } else if (text.size() < resultLimit) {
        text.append(buffer, size_t(got));
    }
    return got;
}

} // namespace

void setSelfPath(const char *argv0) {
    validatorPid = getpid();
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    selfPath =
        length > 0 && size_t(length) < sizeof path ? std::string(path, size_t(length)) : argv0;
#if defined(__linux__)
    // What a check's keeper could not end, if the keeper itself was
    // stopped, comes to this process, which ends it.
    adoptsOrphans = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
#endif
}

void keeperMain(const RunOptions &options, const std::string &check, const std::string &part,
                const std::string &nonce) {
    uint64_t number = 0;
    std::from_chars(nonce.data(), nonce.data() + nonce.size(), number, 16);
    closeOthers({keeperChannel});
    keep(options, check, part, keeperChannel, number);
}

int childMain(const RunOptions &options, const std::string &check, const std::string &part) {
    // Run by hand: the result line on the output.
    Outcome outcome = runCheck(options, check, part);
    std::fflush(stdout);
    std::printf("\n%s %s\n", statusWord(outcome.status), oneLine(outcome.reason).c_str());
    return 0;
}

ChildRun runInChild(const RunOptions &options, const std::string &check, const std::string &part,
                    double limitSeconds) {
    Clock::time_point start = Clock::now();
    // Close-on-exec, so that no other check's keeper inherits them; the
    // channel moves above the numbers it is handed on under.
    int output[2], channel[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return {fail("cannot make a pipe to a child"), 0};
    }
    if (pipe2(channel, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return {fail("cannot make a pipe to a child"), 0};
    }
    int moved = fcntl(channel[1], F_DUPFD_CLOEXEC, 10);
    close(channel[1]);
    channel[1] = moved;
    uint64_t nonce = freshNonce();
    std::vector<std::string> words = {selfPath,
                                      "--keeper",
                                      nonceText(nonce),
                                      "--child",
                                      check,
                                      "--part",
                                      part,
                                      "--strictness",
                                      std::to_string(options.strictness),
                                      "--seed",
                                      std::to_string(options.seed),
                                      "--host",
                                      options.host,
                                      "--time-limit",
                                      formatLimit(limitSeconds),
                                      "--share",
                                      std::to_string(options.share) + "/" +
                                          std::to_string(options.shares),
                                      options.modulePath};
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The keeper is a fresh process of the validator's file, not a fork of
    // this one: other threads here may hold locks (the allocator's among
    // them) that a forked copy would wait on forever.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawn_file_actions_adddup2(&actions, channel[1], keeperChannel);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::fflush(stdout);
    std::fflush(stderr);
    std::unique_lock<std::mutex> forking = keepersTurn();
    pid_t keeper = -1;
    int failed = channel[1] < 0 ? EMFILE
                                : posix_spawn(&keeper, selfPath.c_str(), &actions, &attributes,
                                              argv.data(), environ);
    if (failed == 0) {
        runningKeepers.push_back(keeper);
    }
    if (forking.owns_lock()) {
        forking.unlock();
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(output[1]);
    if (channel[1] >= 0) {
        close(channel[1]);
    }
    if (failed != 0) {
        close(output[0]);
        close(channel[0]);
        return {fail(std::string("cannot start a child process: ") + std::strerror(failed)), 0};
    }
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    std::string text, said;
    bool timedOut = false, outputOpen = true;
    // The channel ends when the keeper does: it ends everything below it
    // first. The output may stay open in what the module started.
    for (;;) {
        double left = limitSeconds - secondsSince(start);
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait[2] = {{channel[0], POLLIN, 0}, {output[0], short(outputOpen ? POLLIN : 0), 0}};
        int ready = poll(wait, 2, int(left * 1000) + 1);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (outputOpen && (wait[1].revents & (POLLIN | POLLHUP)) != 0) {
            outputOpen = readSome(output[0], text, true) != 0;
        }
        if ((wait[0].revents & (POLLIN | POLLHUP)) != 0 && readSome(channel[0], said, false) == 0) {
            break;
        }
    }
    if (timedOut) {
        kill(-keeper, SIGKILL);
        kill(keeper, SIGKILL);
    }
    while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
    }
    // What the output holds by now; a module's child may keep it open.
    for (int round = 0; outputOpen && round < 256 && readSome(output[0], text, true) > 0; ++round) {
    }
    close(output[0]);
    close(channel[0]);
    {
        std::unique_lock<std::mutex> ending = keepersTurn();
        runningKeepers.erase(std::find(runningKeepers.begin(), runningKeepers.end(), keeper));
        if (adoptsOrphans) {
            endDescendants(runningKeepers);
        }
    }
    Said heard = readChannel(said, nonce);
    std::string how = heard.waitStatus ? howEnded(*heard.waitStatus) : "";
    if (!heard.waitStatus && !timedOut) {
        how = "the check's keeper ended without a word";
    }
    return judge(timedOut, limitSeconds, secondsSince(start), text, heard.outcome, how, heard.left);
}

#endif

} // namespace validate
