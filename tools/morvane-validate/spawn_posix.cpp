#include "tools/morvane-validate/spawnshared.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace validate {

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

// A worker's crash handler says on the result channel what the crash was
// and where, with only the calls a signal handler may make, then lets the
// crash go on as it would have (to a sanitizer's handler, if one was set).
int faultChannel = -1;
char faultNonce[24] = "";
const int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previousActions[std::size(faultSignals)];
// Its own stack, so that a stack overflow is reported too.
alignas(16) char faultStack[64 * 1024];
char faultMessage[16 * 1024];
char mapsText[16 * 1024];

struct Message {
    char *buffer;
    size_t size, used = 0;
    void add(const char *text) {
        while (*text != '\0' && used + 1 < size) {
            buffer[used++] = *text++;
        }
    }
    void hex(uint64_t value) {
        char digits[17];
        size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        while (n > 0 && used + 1 < size) {
            buffer[used++] = digits[--n];
        }
    }
};

// Reads a hex number at text, moving past it.
uint64_t readHex(const char *&text, const char *end) {
    uint64_t value = 0;
    for (; text < end; ++text) {
        char c = *text;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            break;
        }
        value = value * 16 + uint64_t(digit);
    }
    return value;
}

// One line of /proc/self/maps, "START-END PERMS OFFSET DEV INODE PATH": when
// it maps pc from a file, that file's path and pc's offset in it.
bool mapsPc(const char *line, const char *end, uint64_t pc, uint64_t &offset, const char *&path,
            size_t &pathLength) {
    uint64_t start = readHex(line, end);
    if (line >= end || *line++ != '-') {
        return false;
    }
    uint64_t stop = readHex(line, end);
    if (pc < start || pc >= stop) {
        return false;
    }
    // PERMS, OFFSET, DEV, INODE, each followed by blanks.
    for (int field = 0; field < 4; ++field) {
        while (line < end && *line == ' ') {
            ++line;
        }
        const char *word = line;
        while (line < end && *line != ' ') {
            ++line;
        }
        if (field == 1) {
            offset = pc - start + readHex(word, line);
        }
    }
    while (line < end && *line == ' ') {
        ++line;
    }
    if (line >= end || *line != '/') {
        return false;
    }
    path = line;
    pathLength = size_t(end - line);
    return true;
}

// Adds "OFFSET PATH" for the file that maps pc, or "0 -".
void addPlace(Message &message, uint64_t pc) {
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    size_t have = 0;
    bool found = false;
    while (maps >= 0 && !found) {
        ssize_t got = read(maps, mapsText + have, sizeof mapsText - have);
        if (got > 0) {
            have += size_t(got);
        }
        size_t start = 0;
        for (size_t i = 0; i < have && !found; ++i) {
            if (mapsText[i] != '\n' && !(got <= 0 && i + 1 == have)) {
                continue;
            }
            size_t stop = mapsText[i] == '\n' ? i : i + 1;
            uint64_t offset = 0;
            const char *path = nullptr;
            size_t length = 0;
            if (mapsPc(mapsText + start, mapsText + stop, pc, offset, path, length)) {
                message.hex(offset);
                message.add(" ");
                for (size_t c = 0; c < length && message.used + 1 < message.size; ++c) {
                    message.buffer[message.used++] = path[c];
                }
                found = true;
            }
            start = i + 1;
        }
        if (got <= 0) {
            break;
        }
        // A line longer than the buffer is no module's.
        have = start > 0 ? have - start : 0;
        std::memmove(mapsText, mapsText + start, have);
    }
    if (maps >= 0) {
        close(maps);
    }
    if (!found) {
        message.add("0 -");
    }
}

void onFault(int signal, siginfo_t *info, void *context) {
    int saved = errno;
    uint64_t pc = 0;
    char access = '-';
#if defined(__x86_64__)
    const mcontext_t &machine = static_cast<ucontext_t *>(context)->uc_mcontext;
    pc = uint64_t(machine.gregs[REG_RIP]);
    if (signal == SIGSEGV || signal == SIGBUS) {
        // The page fault's error code: bit 1 a write, bit 4 a fetch.
        uint64_t error = uint64_t(machine.gregs[REG_ERR]);
        access = (error & 16) != 0 ? 'x' : (error & 2) != 0 ? 'w' : 'r';
    }
#elif defined(__aarch64__)
    pc = uint64_t(static_cast<ucontext_t *>(context)->uc_mcontext.pc);
#else
    (void)context;
#endif
    Message message{faultMessage, sizeof faultMessage};
    message.add(faultNonce);
    message.add(" fault ");
    message.hex(uint64_t(signal));
    char kind[] = {' ', access, ' ', '\0'};
    message.add(kind);
    message.hex(uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)));
    message.add(" ");
    message.hex(pc);
    message.add(" ");
    addPlace(message, pc);
    message.add("\n");
    char where[8192];
    if (writeNote(where, sizeof where) > 0) {
        message.add(faultNonce);
        message.add(" where ");
        message.add(where);
        message.add("\n");
    }
    for (size_t done = 0; done < message.used;) {
        ssize_t wrote = write(faultChannel, message.buffer + done, message.used - done);
        if (wrote <= 0 && errno != EINTR) {
            break;
        }
        done += wrote > 0 ? size_t(wrote) : 0;
    }
    for (size_t i = 0; i < std::size(faultSignals); ++i) {
        if (faultSignals[i] == signal) {
            sigaction(signal, &previousActions[i], nullptr);
        }
    }
    // A fault comes again when the instruction does; a signal sent comes
    // again once this handler returns.
    if (info->si_code <= 0) {
        raise(signal);
    }
    errno = saved;
}

void watchFaults(int channel, uint64_t nonce) {
    faultChannel = channel;
    std::snprintf(faultNonce, sizeof faultNonce, "%s", nonceText(nonce).c_str());
    stack_t stack{};
    stack.ss_sp = faultStack;
    stack.ss_size = sizeof faultStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(faultSignals); ++i) {
        sigaction(faultSignals[i], &action, &previousActions[i]);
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
        watchFaults(channel, nonce);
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
    if (options.conventions) {
        words.insert(words.end() - 1, "--conventions");
    }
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
    if (heard.fault && heard.waitStatus && WIFSIGNALED(*heard.waitStatus)) {
        how += " " + faultText(*heard.fault);
    }
    return judge(timedOut, limitSeconds, secondsSince(start), text, heard.outcome, how, heard.left,
                 heard.where);
}

} // namespace validate
