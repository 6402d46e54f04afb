// What the native and the Windows halves of spawn share: the messages of
// the result channel, a child's output, and the verdict on a finished child.
#ifndef MORVANE_VALIDATE_SPAWNSHARED_H
#define MORVANE_VALIDATE_SPAWNSHARED_H

#include "tools/morvane-validate/spawn.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace validate {

// The result channel's words: "NONCE result STATUS REASON" from the check,
// and natively "NONCE ended WAIT_STATUS left COUNT" from its keeper. A
// check's crash handler sends "NONCE fault CODE ACCESS ADDRESS PC OFFSET
// PATH" (numbers in hex; ACCESS r, w, x or -; PATH - when no module file
// holds the pc) and "NONCE where NOTE" (writeNote's).
const char resultWord[] = "result", endedWord[] = "ended", faultWord[] = "fault",
           whereWord[] = "where";

// The last this many bytes of a child's output are kept for the report.
const size_t outputTail = size_t(64) << 10;
// A result channel says no more than this.
const size_t resultLimit = size_t(64) << 10;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);

// The text on one line, its line breaks made spaces, with no spaces after.
std::string oneLine(std::string text);

// Appends to a child's output, keeping its last part.
void keepTail(std::string &output, const char *data, size_t size);

// A number that only this run of a check knows, which every message on its
// result channel starts with.
uint64_t freshNonce();
std::string nonceText(uint64_t nonce);
std::string resultMessage(uint64_t nonce, const Outcome &outcome);

// What a result channel said: the check's outcome, and natively how its
// process ended and what it left running.
struct Fault {
    uint64_t code = 0; // the signal, or Windows' exception code
    char access = '-';
    uint64_t address = 0, pc = 0;
    uint64_t offset = 0; // of the pc in the module file (see placeInFile)
    std::string path;    // empty when none holds it
};
struct Said {
    std::optional<Outcome> outcome;
    std::optional<int> waitStatus;
    long left = 0;
    std::optional<Fault> fault;
    std::string where;
};

// "reading 0x10 at lut.p+0x11de: lutEvaluate+0x6e": what the access was, and
// the place of the pc.
std::string faultText(const Fault &fault);

// The lines of channel that start with the nonce; any other is not the
// check's and counts for nothing.
Said readChannel(const std::string &channel, uint64_t nonce);

// Whole seconds, as the time limit is handed to a child.
std::string formatLimit(double seconds);

// What a finished child's run amounts to. ended says how the process ended
// when that was not cleanly, or is empty; left counts the processes it left
// running, which were ended.
// where is the crash handler's note: the node, trial, settings and inputs
// the crash came in.
ChildRun judge(bool timedOut, double limitSeconds, double seconds, const std::string &output,
               const std::optional<Outcome> &result, const std::string &ended, long left,
               const std::string &where = "");

} // namespace validate

#endif
