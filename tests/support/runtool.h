// A program run from a test as a user runs it, with no command shell between:
// its arguments exactly as given (UTF-8; on Windows a wide command line),
// standard input from bytes or a file, standard output and errors captured
// apart, and a time limit after which it is stopped.
//
// A suite that links this runs in its own build folder, wherever it was
// started from: before the first test, the current folder becomes the one
// the suite's executable is in. Paths the suite writes, and the captures
// below, land there.
#ifndef MORVANE_TESTS_SUPPORT_RUNTOOL_H
#define MORVANE_TESTS_SUPPORT_RUNTOOL_H

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
    std::string input;             // standard input's bytes
    std::string inputFile;         // or a file for standard input; neither: the null device
    std::string outputFile;        // standard output into this file, not captured
    bool errorsWithOutput = false; // standard error into standard output's capture
    double timeLimit = 300;        // seconds; only a hang should reach it
};

struct ToolRun {
    int status = -1;       // the exit code; -1 when the program did not exit by itself
    int signal = 0;        // what ended it otherwise: the signal, or Windows' exception code
    bool timedOut = false; // stopped at the time limit
    bool started = true;   // false: no process came (err says why)
    std::string out, err;  // exactly the bytes written

    // "exit 1", "signal 11", "exception 0xc0000005", "stopped at its time limit".
    std::string how() const;
};

ToolRun runTool(const std::string &program, const std::vector<std::string> &args,
                const RunOptions &options = {});

// The words of a command line written as text, as a POSIX shell splits
// them: on blanks, but within double quotes, where \" and \\ stand for " and \.
std::vector<std::string> shellWords(const std::string &line);

// The folder the suite's executable is in.
const std::filesystem::path &suiteFolder();

} // namespace testsupport

#endif
