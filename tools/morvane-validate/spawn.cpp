/*
 * Turns what a check's process sends back into a verdict, and holds the helpers that the code
 * starting those processes shares. One side writes nonce-marked lines with resultMessage;
 * readChannel on the other side picks them out of the channel text into a Said. judge then weighs
 * that result against the time limit, the way the process ended and what it left running, using
 * the tail of output gathered through keepTail to explain a missing result. runCheck runs the
 * check itself, in whichever process calls it.
 */
#include "tools/morvane-validate/spawnshared.h"

#include "tools/morvane-validate/symbols.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace validate {

namespace {

// The line of a child's output that tells what went wrong: a sanitizer's
// report first, else the last line written.
std::string diagnosis(const std::string &output) {
    // The first sanitizer line wins at once, since the lines after it are only detail; without one
    // the whole text is walked. Output with no line of text gives an empty string, which crashed
    // leaves out of its reason.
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

// where: "NODE\tDETAILS\t (seed S, trial T)", or empty.
Outcome crashed(const std::string &how, const std::string &diagnosis, const std::string &where) {
    // Both tabs must be there, or where is ignored. With "conv\tsize 3\t (seed 5, trial 2)", how
    // "crashed" and diagnosis "bad read", the reason reads "conv: crashed; size 3: bad read (seed
    // 5, trial 2)".
    size_t tab = where.find('\t'), last = where.rfind('\t');
    bool noted = tab != std::string::npos && last != tab;
    std::string reason = noted ? where.substr(0, tab) + ": " + how : how;
    if (noted) {
        reason += "; " + where.substr(tab + 1, last - tab - 1);
    }
    if (!diagnosis.empty()) {
        reason += ": " + oneLine(diagnosis.substr(0, 300));
    }
    return fail(noted ? reason + where.substr(last + 1) : reason);
}

// Parsing stops at the first character that is no hex digit, so text without a number gives 0.
uint64_t hexNumber(const std::string &text) {
    return std::strtoull(text.c_str(), nullptr, 16);
}

} // namespace

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A channel message ends at its first newline, so a reason must hold none: "a\nb\n" becomes "a b".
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

// Cuts only once the text passes twice outputTail, so that long output is not shifted on every
// read. Callers may therefore hold up to twice the tail, and its first line may be cut.
void keepTail(std::string &output, const char *data, size_t size) {
    output.append(data, size);
    if (output.size() > 2 * outputTail) {
        output.erase(0, output.size() - outputTail);
    }
}

uint64_t freshNonce() {
    std::random_device device;
    uint64_t nonce = (uint64_t(device()) << 32) ^ device();
    return nonce ^ uint64_t(Clock::now().time_since_epoch().count());
}

// Padded to 16 digits because readChannel compares the mark as text: both ends must format the
// number here.
std::string nonceText(uint64_t nonce) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, nonce);
    return text;
}

std::string resultMessage(uint64_t nonce, const Outcome &outcome) {
    return nonceText(nonce) + " " + resultWord + " " + statusWord(outcome.status) + " " +
           oneLine(outcome.reason) + "\n";
}

// Lines without this run's mark are skipped, and a later message of a kind replaces an earlier
// one. Whatever never came, or did not parse, stays unset in Said.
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
        } else if (word == faultWord) {
            // CODE ACCESS ADDRESS PC OFFSET PATH
            std::vector<std::string> fields;
            size_t at = 0;
            // Only the first five fields are split at spaces; the remainder is the path, which may
            // hold spaces itself. "b w 10 401000 1000 /opt/my lib.so" gives code 11, offset 0x1000
            // and path "/opt/my lib.so".
            for (int i = 0; i < 5 && at < rest.size(); ++i) {
                size_t space = rest.find(' ', at);
                fields.push_back(rest.substr(at, space - at));
                at = space == std::string::npos ? rest.size() : space + 1;
            }
            if (fields.size() == 5 && at < rest.size()) {
                Fault fault;
                fault.code = hexNumber(fields[0]);
                fault.access = fields[1].empty() ? '-' : fields[1][0];
                fault.address = hexNumber(fields[2]);
                fault.pc = hexNumber(fields[3]);
                fault.offset = hexNumber(fields[4]);
                // A lone "-" is the handler's mark for an address that no file maps; the empty
                // path makes faultText print the raw pc.
                fault.path = rest.substr(at) == "-" ? "" : rest.substr(at);
                said.fault = fault;
            }
        } else if (word == whereWord) {
            said.where = rest;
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

std::string faultText(const Fault &fault) {
    // Starts empty so that an unknown access adds nothing before the place.
    char text[64] = "";
    const char *access = fault.access == 'r'   ? "reading"
                         : fault.access == 'w' ? "writing"
                         : fault.access == 'x' ? "executing"
                                               : nullptr;
    if (access != nullptr) {
        std::snprintf(text, sizeof text, "%s 0x%llx ", access,
                      static_cast<unsigned long long>(fault.address));
    }
    if (fault.path.empty()) {
        char pc[32];
        std::snprintf(pc, sizeof pc, "at 0x%llx", static_cast<unsigned long long>(fault.pc));
        return text + std::string(pc);
    }
    return text + ("at " + placeInFile(fault.path, fault.offset));
}

std::string formatLimit(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", seconds);
    return text;
}

ChildRun judge(bool timedOut, double limitSeconds, double seconds, const std::string &output,
               const std::optional<Outcome> &result, const std::string &ended, long left,
               const std::string &where) {
    // A timeout overrides everything, even a result that had already arrived.
    if (timedOut) {
        return {fail("stopped after its time limit of " + formatLimit(limitSeconds) + " s"),
                seconds};
    }
    // A result counts only after a clean end: a worker that reports success and then crashes on
    // its way out still fails. The output is searched for a cause only when there is no result.
    Outcome outcome = result && ended.empty()
                          ? *result
                          : crashed(ended.empty() ? "the check's process wrote no result" : ended,
                                    result ? "" : diagnosis(output), where);
    // Leftover processes fail a check that otherwise passed, and are added to the reason of one
    // that already failed.
    if (left > 0) {
        std::string what = "the check's process left " + std::to_string(left) +
                           (left == 1 ? " process" : " processes") + " running";
        outcome = outcome.status == Outcome::Fail ? fail(outcome.reason + "; " + what) : fail(what);
    }
    return {outcome, seconds};
}

Outcome runCheck(const RunOptions &options, const std::string &check, const std::string &part) {
    const Check *found = findCheck(check);
    if (found == nullptr) {
        return fail("no check named " + check);
    }
    // Mixing in the name gives each check its own random sequence, repeatable from the same seed
    // and name. The part is not mixed in, so all parts of a check start from the same seed. The
    // cast keeps bytes above 127 from being sign-extended where char is signed.
    uint64_t seed = options.seed;
    for (char c : check) {
        seed = (seed ^ uint64_t(static_cast<unsigned char>(c))) * 0x100000001B3ull;
    }
    CheckContext context{options, check, part, std::mt19937_64{seed}, seed};
    Outcome outcome = found->run(context);
    // A part's failure is its check's to judge.
    return part.empty() ? underRules(*found, options, outcome) : outcome;
}

double checkTimeLimit(const RunOptions &options) {
    if (options.timeLimit > 0) {
        return options.timeLimit;
    }
    // Generous at the base level, growing with the trials above it.
    double trials = double(scaled(options, 1000)) / 1000.0;
    // If scaled turns 1000 into 2500 the limit is 150 s; a ratio below 1 still gets the full 60 s.
    return 60.0 * (trials < 1 ? 1 : trials);
}

} // namespace validate
