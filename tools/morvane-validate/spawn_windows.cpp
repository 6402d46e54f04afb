#include "tools/morvane-validate/spawnshared.h"
#include "tools/morvane-validate/startprocess.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace validate {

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

// A check's crash: the exception, its access and the place of the pc on
// the result channel (or, run by hand, the output), then the end of the
// process with the exception's code, without the system's crash handling.
HANDLE faultChannel = nullptr;
uint64_t faultNonce = 0;

LONG WINAPI reportAndEnd(EXCEPTION_POINTERS *exception) {
    const EXCEPTION_RECORD &record = *exception->ExceptionRecord;
    DWORD code = record.ExceptionCode;
    uint64_t pc = uint64_t(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
    char access = '-';
    uint64_t address = 0;
    if ((code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        ULONG_PTR kind = record.ExceptionInformation[0];
        access = kind == 0 ? 'r' : kind == 1 ? 'w' : kind == 8 ? 'x' : '-';
        address = uint64_t(record.ExceptionInformation[1]);
    }
    HMODULE module = nullptr;
    char path[MAX_PATH] = "-";
    uint64_t offset = 0;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(record.ExceptionAddress), &module) &&
        GetModuleFileNameA(module, path, sizeof path) != 0) {
        offset = pc - uint64_t(reinterpret_cast<uintptr_t>(module));
    } else {
        std::snprintf(path, sizeof path, "-");
    }
    char message[16 * 1024];
    int used = std::snprintf(
        message, sizeof message, "%s %s %lx %c %llx %llx %llx %s\n", nonceText(faultNonce).c_str(),
        faultWord, static_cast<unsigned long>(code), access,
        static_cast<unsigned long long>(address), static_cast<unsigned long long>(pc),
        static_cast<unsigned long long>(offset), path);
    char where[8192];
    if (used > 0 && size_t(used) < sizeof message && writeNote(where, sizeof where) > 0) {
        std::snprintf(message + used, sizeof message - size_t(used), "%s %s %s\n",
                      nonceText(faultNonce).c_str(), whereWord, where);
    }
    if (faultChannel != nullptr) {
        DWORD wrote = 0;
        WriteFile(faultChannel, message, DWORD(std::strlen(message)), &wrote, nullptr);
    } else {
        Said said = readChannel(message, faultNonce);
        std::fprintf(stdout, "\nunhandled exception 0x%08lX: %s\n",
                     static_cast<unsigned long>(code),
                     said.fault ? faultText(*said.fault).c_str() : "");
        std::fflush(stdout);
    }
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// How an exception code reads, for the codes a module's fault raises.
std::string exceptionName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "access violation";
    case EXCEPTION_IN_PAGE_ERROR:
        return "in-page error";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "integer division by zero";
    case EXCEPTION_STACK_OVERFLOW:
        return "stack overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
        return "floating-point exception";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "privileged instruction";
    case EXCEPTION_BREAKPOINT:
        return "breakpoint";
    default:
        return "exception";
    }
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
    faultChannel = channel ? reinterpret_cast<HANDLE>(uintptr_t(handle)) : nullptr;
    faultNonce = nonce;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportAndEnd);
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
    std::string command =
        quoted(selfPath) + " --child " + quoted(check) + " --part " + quoted(part) +
        " --strictness " + std::to_string(options.strictness) + " --seed " +
        std::to_string(options.seed) + " --host " + quoted(options.host) + " --time-limit " +
        formatLimit(limitSeconds) + " --share " + std::to_string(options.share) + "/" +
        std::to_string(options.shares) + (options.conventions ? " --conventions " : " ") +
        quoted(options.modulePath);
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
    Said heard = readChannel(said, nonce);
    std::string ended = how;
    if (heard.fault && code != 0 && heard.fault->code == code) {
        char named[64];
        std::snprintf(named, sizeof named, "crashed with exception 0x%08lX, ",
                      static_cast<unsigned long>(code));
        ended = named + exceptionName(code) + " " + faultText(*heard.fault);
    }
    return judge(timedOut, limitSeconds, secondsSince(start), output, heard.outcome, ended, left,
                 heard.where);
}

} // namespace validate
