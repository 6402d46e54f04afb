/*
 * Runs a program as a child process with its standard streams tied to files, then reports its
 * output and how it ended. runTool picks the files, hands them to the platform's start, and reads
 * the captures back once the child is gone. Files rather than pipes mean that a child with much to
 * say cannot block on an unread stream. Concurrent runs share the capture folder and a counter
 * that keeps their file names apart. The suite's folder is found from the test executable's path,
 * and a GoogleTest environment makes it the working directory before the tests.
 */
#include "tests/support/runtool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as the tool wrote them. A file that cannot be opened gives an
// empty string.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Captures of runs at once get names of their own.
std::atomic<unsigned> runsSoFar{0};

fs::path executablePath();

// A folder of each suite's own, as suites share build folders and may run at once.
fs::path captureFolder() {
    // A static local is initialized once even when several threads get here together, so the
    // folder is made by the first run alone.
    static const fs::path folder = [] {
        fs::path made = suiteFolder() / (executablePath().stem().string() + "-runs");
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

fs::path executablePath() {
#ifdef _WIN32
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the full buffer size returned, so only a smaller
        // result is known to be whole. Otherwise the buffer doubles and the call is repeated.
        DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return fs::path(path);
        }
        path.resize(path.size() * 2);
    }
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

// Before the first test, into the suite's own folder.
class InSuiteFolder : public ::testing::Environment {
public:
    void SetUp() override { fs::current_path(suiteFolder()); }
};
// Registered during static initialization, ahead of the test run. GoogleTest takes ownership of
// the object, so nothing here deletes it.
const ::testing::Environment *const inSuiteFolder =
    ::testing::AddGlobalTestEnvironment(new InSuiteFolder);

#ifdef _WIN32

std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) {
        return {};
    }
    // The first call only measures. As the length is passed in, no terminator is counted or
    // written.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), n);
    return text;
}

// As the C runtime's parser reads it back: quotes around a word with blanks
// or quotes, a quote escaped, and the backslashes before a quote doubled.
std::wstring quotedArgument(const std::wstring &word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return word;
    }
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. One backslash
        // before a quote becomes three and the quote; before any other character it stays one.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // These come right before the closing quote, so they are doubled too, or the last one would
    // escape it.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

HANDLE openInherited(const fs::path &path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Inheritable handles are made and handed on one run at a time, so that no
// child inherits another run's files.
std::mutex startingOne;

void start(const fs::path &program, const std::vector<std::string> &args, const fs::path &input,
           const fs::path &output, const fs::path &errors, bool errorsWithOutput, double timeLimit,
           ToolRun &run) {
    std::wstring application = fs::absolute(program).make_preferred().wstring();
    std::wstring line = quotedArgument(application);
    for (const std::string &arg : args) {
        line += L" " + quotedArgument(wide(arg));
    }
    PROCESS_INFORMATION process{};
    {
        std::lock_guard<std::mutex> one(startingOne);
        HANDLE in = openInherited(input, false), out = openInherited(output, true);
        HANDLE err = errorsWithOutput ? out : openInherited(errors, true);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        // CreateProcessW may write into its command line, so it gets a terminated buffer of its
        // own.
        std::vector<wchar_t> buffer(line.begin(), line.end());
        buffer.push_back(L'\0');
        DWORD failure = 0;
        run.started = false;
        // Wine now and then refuses a process under load (error 1359): try again.
        for (int attempt = 0; attempt < 5 && !run.started; ++attempt) {
            if (attempt > 0) {
                Sleep(DWORD(100 * attempt));
            }
            // The handles are tested first, so no process is created with a stream missing. The
            // pauses between attempts grow from 100 to 400 milliseconds.
            run.started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
                          err != INVALID_HANDLE_VALUE &&
                          CreateProcessW(application.c_str(), buffer.data(), nullptr, nullptr, TRUE,
                                         0, nullptr, nullptr, &startup, &process);
            failure = run.started ? 0 : GetLastError();
        }
        // When errors go with the output, err is the same handle as out, and the placeholder keeps
        // it from being closed twice. Closing happens under the lock, before another run can
        // create a child that would inherit these handles.
        for (HANDLE handle : {in, out, errorsWithOutput ? INVALID_HANDLE_VALUE : err}) {
            if (handle != INVALID_HANDLE_VALUE) {
                CloseHandle(handle);
            }
        }
        if (!run.started) {
            run.err = "cannot start " + program.u8string() + ": error " + std::to_string(failure);
            return;
        }
    }
    if (WaitForSingleObject(process.hProcess, DWORD(timeLimit * 1000)) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        // Termination is only requested by the call above; this waits until the process has really
        // ended, before its captures are read.
        WaitForSingleObject(process.hProcess, INFINITE);
        run.timedOut = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (run.timedOut) {
        return;
    }
    // An exception's code, not one the program chose.
    if ((code & 0xC0000000u) == 0xC0000000u) {
        // Such a code is negative as an int; how() turns it back to unsigned, so 0xC0000005 is
        // shown as "exception 0xc0000005".
        run.signal = int(code);
    } else {
        run.status = int(code);
    }
}

#else

void start(const fs::path &program, const std::vector<std::string> &args, const fs::path &input,
           const fs::path &output, const fs::path &errors, bool errorsWithOutput, double timeLimit,
           ToolRun &run) {
    std::string path = program.string();
    std::vector<char *> argv{path.data()};
    // argv needs writable characters, so it points into this copy and into path. Both must stay
    // unchanged until the spawn returns.
    std::vector<std::string> words = args;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0666);
    if (errorsWithOutput) {
        // Actions run in the order added, so stream 1 is already the output file here. Sharing one
        // open file also shares its write position, and neither stream overwrites the other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0666);
    }
    pid_t child = -1;
    // The error number is the return value, not errno. The path is used as given, with no search
    // through PATH.
    int failed = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        run.started = false;
        run.err = "cannot start " + path + ": " + std::strerror(failed);
        return;
    }
    // Polled, so that any number of runs may wait at once; the pause grows
    // to a few milliseconds, little beside a run.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeLimit);
    std::chrono::microseconds pause(100);
    int status = 0;
    for (;;) {
        // Returns 0 while the child still runs. An interrupted call is simply tried again on the
        // next round.
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            kill(child, SIGKILL);
            // The killed child must still be collected, or it would remain as a zombie. The loop
            // repeats the wait if a signal interrupts it.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            run.timedOut = true;
            return;
        }
        std::this_thread::sleep_for(pause);
        // Doubles from 100 microseconds up to 3200, then stays at 5000.
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
}

#endif

} // namespace

std::string ToolRun::how() const {
    if (!started) {
        return "not started";
    }
    // Tested before the exit status and signal, as a run stopped at its limit has neither filled
    // in by start.
    if (timedOut) {
        return "stopped at its time limit";
    }
    if (status >= 0) {
        return "exit " + std::to_string(status);
    }
#ifdef _WIN32
    char code[16];
    std::snprintf(code, sizeof code, "%#x", unsigned(signal));
    return std::string("exception ") + code;
#else
    return "signal " + std::to_string(signal);
#endif
}

ToolRun runTool(const std::string &program, const std::vector<std::string> &args,
                const RunOptions &options) {
    const fs::path folder = captureFolder();
    const std::string n = std::to_string(runsSoFar++);
    const fs::path out = folder / (n + ".out"), err = folder / (n + ".err");
    fs::path input = options.inputFile.empty() ? fs::path() : fs::u8path(options.inputFile);
    // Input text takes precedence over an input file. With neither, the tool reads from the null
    // device and meets the end of its input at once.
    if (!options.input.empty()) {
        input = folder / (n + ".in");
        std::ofstream(input, std::ios::binary) << options.input;
    } else if (input.empty()) {
#ifdef _WIN32
        input = "NUL";
#else
        input = "/dev/null";
#endif
    }
    const fs::path output = options.outputFile.empty() ? out : fs::u8path(options.outputFile);
    ToolRun run;
    start(fs::u8path(program), args, input, output, err, options.errorsWithOutput,
          options.timeLimit, run);
    // After a failed start, err already holds the reason and must not be replaced by a capture.
    if (run.started) {
        // Output sent to the caller's own file is not read back, and that file is not among those
        // removed below.
        run.out = options.outputFile.empty() ? slurp(out) : "";
        run.err = options.errorsWithOutput ? "" : slurp(err);
    }
    // Some of these files may not exist, such as the input of a run without input text. The error
    // code overload keeps a failed removal from throwing.
    std::error_code ignored;
    for (const fs::path &capture : {out, err, folder / (n + ".in")}) {
        fs::remove(capture, ignored);
    }
    return run;
}

// Splits on blanks outside double quotes. The line a "b c" "" gives three words: a, then b c, then
// an empty one. A quote left open runs to the end of the line.
std::vector<std::string> shellWords(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size() &&
                       (line[i + 1] == '"' || line[i + 1] == '\\')) {
                // Inside quotes a backslash escapes only a quote or another backslash. Elsewhere
                // it is an ordinary character, so C:\dir passes through unchanged.
                word += line[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            // Set even when the character is a quote, so that an empty pair of quotes still counts
            // as a word.
            inWord = true;
            if (c == '"') {
                quoted = true;
            } else {
                word += c;
            }
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

const fs::path &suiteFolder() {
    static const fs::path folder = executablePath().parent_path();
    return folder;
}

} // namespace testsupport
