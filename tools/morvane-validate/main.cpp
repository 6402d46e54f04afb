// morvane-validate: checks a node plug-in module file against what the host
// relies on, each check in a child process of its own.
#include "common/progress.h"
#include "hostsim/services/release.h"
#include "tools/morvane-validate/checks.h"
#include "tools/morvane-validate/filekind.h"
#include "tools/morvane-validate/help.h"
#include "tools/morvane-validate/schedule.h"
#include "tools/morvane-validate/spawn.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace validate;

// The groups of the checks, in their order, once each.
std::vector<std::string> groups() {
    // Compares only with the last name taken, so this relies on allChecks() keeping the checks of
    // a group side by side; a group split in two would be listed twice.
    std::vector<std::string> names;
    for (const Check *check : allChecks()) {
        if (names.empty() || names.back() != check->group) {
            names.push_back(check->group);
        }
    }
    return names;
}

// Built anew at each call, since the groups, the strictness range and the release names come from
// their own tables and so cannot drift from this text.
std::string usage() {
    std::string list;
    for (const std::string &group : groups()) {
        list += (list.empty() ? "" : ", ") + group;
    }
    return "usage: morvane-validate [--strictness " + std::to_string(lowestStrictness) + ".." +
           std::to_string(highestStrictness) +
           "] [--seed N] [--only CHECK...] [--json] [--list]\n"
           "                        [--time-limit SECONDS] [--jobs N] [--host RELEASE]\n"
           "                        [--conventions] [--trial T] [--in-process] MODULE_FILE\n"
           "       morvane-validate --host-calls [--json] MODULE_FILE\n"
           "       morvane-validate --help | --version\n"
           "  --strictness runs the checks whose minimum strictness (see --list) is at most\n"
           "  the level, and scales their trials.\n"
           "  --only takes check names or group names, also comma-separated; the groups:\n"
           "  " +
           list +
           ".\n"
           "  --jobs runs up to N checks at once, each in its own process (default: one per\n"
           "  core); --jobs 1 runs them one after another. The report keeps the checks' order.\n"
           "  Above level 5 the longest checks split their trials between up to N processes.\n"
           "  --host RELEASE plays that host release (" +
           hostsim::releaseNames() +
           "): the activation versions and the\n"
           "  \"Product Info\" it gives; by default the newest whose node table names the\n"
           "  module holds.\n"
           "  --conventions fails a module that breaks one of our own conventions (the\n"
           "  group " +
           std::string(conventionGroup) +
           "), which are not the host's rules: without it only our own module\n"
           "  fails them, any other gets a warning (WARN).\n"
           "  --host-calls lists, per node, the host members it calls through a node's life,\n"
           "  with counts, and those outside the host contract.\n"
           "  --trial T runs only trial T of each node; --in-process runs the checks in this\n"
           "  process, one after another and with no time limit, for a debugger: each FAIL\n"
           "  ends with the command that reruns it so.\n"
           "  exit codes: 0 nothing failed; 1 a check failed (for --host-calls: a member\n"
           "  outside the host contract was called, or the module could not be driven);\n"
           "  2 a wrong command line, or a file that is no module file or cannot be read.\n"
           "  --json prints one JSON document in every case, errors included.\n";
}

// What the command line gives. The run member is what the functions that run checks are handed;
// the rest steers this process alone: which checks to choose, how to print, and whether it is
// itself a child.
struct Args {
    RunOptions run;
    std::vector<std::string> only;
    bool json = false;
    bool list = false;
    bool hostCalls = false;
    // Set by --host only. main fills run.host with the fitting release when none was given, so
    // run.host alone can't tell whether the rerun command should repeat it.
    bool hostGiven = false;
    unsigned jobs = defaultJobs();
    std::string child, part;
    // A flag of its own, so that a child is known by the option having been given and not by its
    // check's name being non-empty.
    bool isChild = false;
    std::string keeperNonce; // natively: the check's keeper, with its channel's nonce
};

// Reads the whole text as a number or gives false: "12" passes, while "", "12x", " 12" and a
// number too large for T do not, nor does "-1" for an unsigned T. After a false the value may
// already hold the leading digits, as 12 for "12x", so callers must not use it.
template <typename T>
bool parseNumber(const char *text, T &value) {
    const char *end = text + std::strlen(text);
    auto parsed = std::from_chars(text, end, value);
    return *text != '\0' && parsed.ec == std::errc() && parsed.ptr == end;
}

// Fills args from left to right and stops at the first error, so options after it are not read.
// Gives the error's text, or nothing when the line is good.
common::Failure parseArgs(int argc, char **argv, Args &args) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The argument after this one, null at the end of the line. Only the options in the list
        // below may use it, as only they are checked for null.
        const char *text = i + 1 < argc ? argv[i + 1] : nullptr;
        // An option that reads text must be named here as well as in its own branch: otherwise a
        // missing value would reach the branch as null, and a given one would be read again as an
        // argument of its own.
        if (arg == "--strictness" || arg == "--seed" || arg == "--time-limit" || arg == "--child" ||
            arg == "--part" || arg == "--share" || arg == "--jobs" || arg == "--keeper" ||
            arg == "--host" || arg == "--trial") {
            if (text == nullptr) {
                return arg + " needs a value";
            }
            // Steps over the value; text still points to it for the branches below.
            ++i;
        }
        if (arg == "--strictness") {
            if (!parseNumber(text, args.run.strictness) || args.run.strictness < lowestStrictness ||
                args.run.strictness > highestStrictness) {
                return "--strictness takes a level from " + std::to_string(lowestStrictness) +
                       " to " + std::to_string(highestStrictness);
            }
        } else if (arg == "--seed") {
            if (!parseNumber(text, args.run.seed)) {
                return std::string("--seed takes a whole number");
            }
        } else if (arg == "--time-limit") {
            // Written as not above 0 rather than as at most 0, so that "nan", which from_chars
            // reads as a number, is refused too: every comparison with it is false.
            if (!parseNumber(text, args.run.timeLimit) || !(args.run.timeLimit > 0)) {
                return std::string("--time-limit takes seconds above 0");
            }
        } else if (arg == "--trial") {
            if (!parseNumber(text, args.run.trial) || args.run.trial < 0) {
                return std::string("--trial takes a trial's number from 0");
            }
        } else if (arg == "--in-process") {
            args.run.inProcess = true;
        } else if (arg == "--jobs") {
            if (!parseNumber(text, args.jobs) || args.jobs < 1) {
                return std::string("--jobs takes a number of checks from 1");
            }
        } else if (arg == "--host") {
            // Checked while parsing, so that a release name nobody knows ends the run as a wrong
            // command line before the module is touched.
            if (hostsim::findRelease(text) == nullptr) {
                return "--host takes a host release: " + hostsim::releaseNames();
            }
            args.run.host = text;
            args.hostGiven = true;
        } else if (arg == "--only") {
            bool any = false;
            // Takes arguments up to the next option, so a module file that directly follows the
            // names is taken too; the step after the loop gives it back.
            while (i + 1 < argc && argv[i + 1][0] != '-') {
                std::string names = argv[++i];
                // Splits at the commas and drops empty names: "a,,b" gives a and b. Without a
                // comma left, substr takes the rest, and start is set past the end to stop the
                // loop.
                for (size_t start = 0; start <= names.size();) {
                    size_t comma = names.find(',', start);
                    std::string name = names.substr(start, comma - start);
                    if (!name.empty()) {
                        args.only.push_back(name);
                        any = true;
                    }
                    start = comma == std::string::npos ? names.size() + 1 : comma + 1;
                }
            }
            // Reached with no argument after --only, or with nothing but commas; going on would
            // leave the list empty, which means every check.
            if (!any) {
                return std::string("--only needs check names");
            }
        } else if (arg == "--json") {
            args.json = true;
        } else if (arg == "--conventions") {
            args.run.conventions = true;
        } else if (arg == "--list") {
            args.list = true;
        } else if (arg == "--host-calls") {
            args.hostCalls = true;
        } else if (arg == "--child") {
            args.child = text;
            args.isChild = true;
        } else if (arg == "--part") {
            args.part = text;
        } else if (arg == "--keeper") {
            args.keeperNonce = text;
        } else if (arg == "--share") {
            // A child's share of its check's trials: "SHARE/SHARES".
            std::string share = text;
            // "2/4" gives share 2 of 4. "4/4" is refused as shares count from 0, and "0/0" by the
            // same comparison, so a share count of 0 does not get through.
            size_t slash = share.find('/');
            if (slash == std::string::npos ||
                !parseNumber(share.substr(0, slash).c_str(), args.run.share) ||
                !parseNumber(share.substr(slash + 1).c_str(), args.run.shares) ||
                args.run.share >= args.run.shares) {
                return std::string("--share takes SHARE/SHARES, SHARE below SHARES");
            }
        } else if (arg == "--help" || arg == "-h") {
            // Ends the program from within the parsing, so --help works without a module file, and
            // an error further along the line goes unseen. An error before it still wins.
            std::fputs(helpText(usage()).c_str(), stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::fputs(versionText().c_str(), stdout);
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-') {
            // A lone "-" ends here too, so it can't stand for the standard input.
            return "unknown option " + arg;
        } else {
            positional.push_back(arg);
        }
    }
    // --only may have taken the module file as its last name.
    if (positional.empty() && !args.only.empty() && findCheck(args.only.back()) == nullptr &&
        args.only.back().find_first_of("./\\") != std::string::npos) {
        // Moved only when no check has that name and it holds a dot or a slash of either kind, as
        // a path does. A bare word stays a name, and the run then ends for want of a module file.
        positional.push_back(args.only.back());
        args.only.pop_back();
    }
    // The list comes from the checks' own table, so it needs no module file.
    if (args.list) {
        return std::nullopt;
    }
    // Exactly one module file to a run: the report and the rerun command each name a single path.
    if (positional.size() != 1) {
        return std::string(positional.empty() ? "no module file given"
                                              : "more than one module file given");
    }
    // The loader takes a bare file name as the file in the current folder.
    args.run.modulePath = positional[0];
    return std::nullopt;
}

// Whether the run takes the check: its minimum strictness is at most the
// level, and --only, if given, names it or its group. used marks the names
// of --only that name a check.
bool selected(const Args &args, const Check &check, std::vector<bool> &used) {
    // Without --only each check is chosen, and the strictness alone decides.
    bool chosen = args.only.empty();
    for (size_t i = 0; i < args.only.size(); ++i) {
        const std::string &name = args.only[i];
        if (name == check.name || name == check.group) {
            // Marked before the strictness is looked at: a check of minimum 7 named at level 5 is
            // left out, yet its name is not reported as unknown. The loop also goes on after a
            // match, so that with both a check and its group given, both names are marked.
            used[i] = true;
            chosen = true;
        }
    }
    return chosen && check.minStrictness <= args.run.strictness;
}

// --list: each check's name, minimum strictness and when it passes.
int printList(const Args &args) {
    // The JSON form carries the group as well, which the table below leaves out.
    if (args.json) {
        nlohmann::json checks = nlohmann::json::array();
        for (const Check *check : allChecks()) {
            checks.push_back({{"name", check->name},
                              {"group", check->group},
                              {"minStrictness", check->minStrictness},
                              {"passes", check->passes}});
        }
        std::printf("%s\n", nlohmann::json{{"checks", checks}}.dump(2).c_str());
        return 0;
    }
    std::printf("%-24s %s  %s\n", "check", "min", "passes when");
    for (const Check *check : allChecks()) {
        std::printf("%-24s %3d  %s\n", check->name, check->minStrictness, check->passes);
    }
    return 0;
}

// Declared ahead because printHostCalls ends through it too.
int refuse(const Args &args, const std::string &error, int code, bool withUsage);

// --host-calls: the listing, made in a child process like a check.
int printHostCalls(const Args &args) {
    // The listing travels as JSON text in the outcome's reason, the one piece of text an outcome
    // brings back. With Pass the reason is therefore the data, otherwise it tells what went wrong.
    ChildRun run = args.run.inProcess
                       ? ChildRun{runCheck(args.run, "host-calls", ""), 0}
                       : runInChild(args.run, "host-calls", "", checkTimeLimit(args.run));
    if (run.outcome.status != Outcome::Pass) {
        return refuse(args, "the module could not be driven: " + run.outcome.reason, 1, false);
    }
    // The false turns exceptions off: text that does not parse gives a discarded value, tested
    // next, instead of ending the program.
    nlohmann::json servers = nlohmann::json::parse(run.outcome.reason, nullptr, false);
    if (servers.is_discarded()) {
        return refuse(args, "the listing came back broken", 1, false);
    }
    // Gathered over all servers before anything prints, since both forms of the report end with
    // the same exit code.
    bool traps = false;
    for (const auto &server : servers) {
        for (const auto &member : server["members"]) {
            traps = traps || member["trap"].get<bool>();
        }
    }
    if (args.json) {
        nlohmann::json report = {{"module", args.run.modulePath}, {"servers", servers}};
        // The replace handler puts a substitute character for bytes that are not UTF-8, as a path
        // or a name from the module may hold. The default handler would throw, and no document
        // would be printed.
        std::printf("%s\n",
                    report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return traps ? 1 : 0;
    }
    for (const auto &server : servers) {
        std::printf("%s (%s)\n", server["server"].get<std::string>().c_str(),
                    server["userName"].get<std::string>().c_str());
        for (const auto &member : server["members"]) {
            std::string name =
                member["table"].get<std::string>() + "." + member["member"].get<std::string>();
            std::printf("  %-34s slot %2zu %10llu%s\n", name.c_str(), member["slot"].get<size_t>(),
                        static_cast<unsigned long long>(member["calls"].get<uint64_t>()),
                        member["trap"].get<bool>() ? "  outside the host contract" : "");
        }
    }
    // 1 when a member outside the host contract was called, even though the listing itself worked.
    return traps ? 1 : 0;
}

// Which rules the run holds the module to, and why: our conventions fail
// for our own module (found in a child, which opens it) and with
// --conventions, else they warn. Sets args.run.conventions.
std::string rulesApplied(Args &args, const std::vector<const Check *> &chosen) {
    // Asked for outright, so there is no need to open the module to learn whose it is.
    if (args.run.conventions) {
        return "--conventions";
    }
    // The child is worth its time only when a chosen check is a convention; otherwise the answer
    // would change no result.
    bool any = false;
    for (const Check *check : chosen) {
        any = any || isConvention(*check);
    }
    if (!any) {
        return "none of them run";
    }
    ChildRun run = runInChild(args.run, identityCheck.name, "", checkTimeLimit(args.run));
    // Leaves the conventions as warnings. The run goes on, and the chosen checks report for
    // themselves what keeps the module from opening.
    if (run.outcome.status != Outcome::Pass) {
        return "the module could not be opened to tell whose it is";
    }
    // The identity check gives its answer in its reason, which must be exactly "ours" for the
    // conventions to fail the module.
    args.run.conventions = run.outcome.reason == "ours";
    return args.run.conventions ? "our module" : "a module not ours";
}

// An error that ends the run: one line on the errors, or with --json one
// document on the output.
int refuse(const Args &args, const std::string &error, int code, bool withUsage) {
    // The JSON error goes to the standard output, where the report would have been, so a caller
    // reads one place in both cases.
    if (args.json) {
        nlohmann::json report = {{"error", error}};
        // Left out when the command line was refused before its module file was settled.
        if (!args.run.modulePath.empty()) {
            report["module"] = args.run.modulePath;
        }
        std::printf("%s\n",
                    report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::fprintf(stderr, "morvane-validate: %s\n%s", error.c_str(),
                     withUsage ? usage().c_str() : "");
    }
    // Handed back unchanged, so that a caller can print the error and return its exit code in one
    // statement.
    return code;
}

// The trial a failure names (" (seed S, trial T)"), or -1.
long trialOf(const std::string &reason) {
    // Searches from the end, because the note stands last and the reason before it may hold
    // similar words. A trial mark counts only behind the seed mark: " (seed 7, trial 12)" gives
    // 12, while " (seed 7)" gives -1.
    size_t seed = reason.rfind(" (seed "), mark = reason.rfind(", trial ");
    long trial = -1;
    if (seed != std::string::npos && mark != std::string::npos && mark > seed) {
        // 8 is the length of ", trial ", so the digits run from behind it up to the closing
        // bracket.
        std::string digits = reason.substr(mark + 8, reason.find(')', mark) - mark - 8);
        if (!parseNumber(digits.c_str(), trial)) {
            // Needed as a failed parse may leave the leading digits in trial.
            trial = -1;
        }
    }
    return trial;
}

// A word as a POSIX shell reads it back.
std::string shellWord(const std::string &word) {
    // Plain words stay bare to keep the command readable. An empty word fails this test and comes
    // out as a pair of quotes, without which the shell would drop it.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789_./:=+-,") == std::string::npos) {
        return word;
    }
    std::string quoted = "\"";
    for (char c : word) {
        // The four characters that stay special between double quotes. A space needs only the
        // quotes: my file.p becomes "my file.p", and a$b becomes "a\$b".
        if (c == '"' || c == '\\' || c == '$' || c == '`') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// The command that reruns a failed check, or its failed trial, in one
// process.
std::string rerunCommand(const Args &args, const char *program, const Check &check,
                         const std::string &reason) {
    // An option must follow the check's name directly, since --only takes every argument up to the
    // next option.
    std::vector<std::string> words = {program, "--only", check.name, "--seed",
                                      std::to_string(args.run.seed)};
    // Left out at the base level, which a run without the option has anyway.
    if (args.run.strictness != baseStrictness) {
        words.insert(words.end(), {"--strictness", std::to_string(args.run.strictness)});
    }
    // Only a release the user gave; a fitting one is found again from the same module file.
    if (args.hostGiven) {
        words.insert(words.end(), {"--host", args.run.host});
    }
    // Narrows the rerun to the trial that failed. A reason that names no trial leaves the option
    // out, and the check then runs all of its trials.
    if (long trial = trialOf(reason); trial >= 0) {
        words.insert(words.end(), {"--trial", std::to_string(trial)});
    }
    // The path comes last, behind an option that takes no value, so neither --only nor another
    // option can swallow it.
    words.insert(words.end(), {"--in-process", args.run.modulePath});
    std::string command;
    for (const std::string &word : words) {
        command += (command.empty() ? "" : " ") + shellWord(word);
    }
    return command;
}

std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

} // namespace

// Parses the line, then branches off early for a child, --host-calls and --list; what is left is a
// run of checks. That run chooses the checks, settles how conventions count, runs them with done
// called for each result, and prints the totals. The exit code is 2 for a wrong command line or
// file and 1 for a failure.
int main(int argc, char **argv) {
    setSelfPath(argv[0]);
    Args args;
    if (common::Failure error = parseArgs(argc, argv, args)) {
        // Parsing stops at the first error and may not have reached --json, as in "--seed x
        // --json". The raw arguments are searched so that the error still comes in the form asked
        // for.
        for (int i = 1; i < argc; ++i) {
            args.json = args.json || std::strcmp(argv[i], "--json") == 0;
        }
        return refuse(args, *error, 2, true);
    }
    // A child leaves before the file check and the choice of a host release, which its parent has
    // already done.
    if (args.isChild) {
#if !defined(_WIN32)
        if (!args.keeperNonce.empty()) {
            keeperMain(args.run, args.child, args.part, args.keeperNonce);
        }
#endif
        return childMain(args.run, args.child, args.part);
    }
    // With --list there may be no path to look at.
    if (!args.list) {
        if (common::Failure why = notAModule(args.run.modulePath)) {
            return refuse(args, *why, 2, false);
        }
    }
    if (args.run.host.empty() && !args.list) {
        // Found once here, and handed to every check's process.
        args.run.host = hostsim::releaseFitting(args.run.modulePath).name;
    }
    if (args.hostCalls) {
        return printHostCalls(args);
    }
    if (args.list) {
        return printList(args);
    }
    // One mark for each name of --only, at the same index; selected sets them.
    std::vector<bool> used(args.only.size(), false);
    std::vector<const Check *> chosen;
    for (const Check *check : allChecks()) {
        if (selected(args, *check, used)) {
            chosen.push_back(check);
        }
    }
    // One unknown name ends the run even when others matched, and before any check starts, so that
    // a misspelt check is not silently missing from the report.
    for (size_t i = 0; i < used.size(); ++i) {
        if (!used[i]) {
            return refuse(args, "no check or group named " + args.only[i] + " (see --list)", 2,
                          false);
        }
    }
    // Must come before the heading, the report and the checks: it may set args.run.conventions,
    // which all of them read.
    std::string rulesWhy = rulesApplied(args, chosen);
    if (!args.json) {
        std::printf("morvane-validate: %s, strictness %d, seed %llu, host %s\n",
                    args.run.modulePath.c_str(), args.run.strictness,
                    static_cast<unsigned long long>(args.run.seed), args.run.host.c_str());
        std::printf("rules: the host's, and our conventions as %s (%s)\n",
                    args.run.conventions ? "failures" : "warnings", rulesWhy.c_str());
        // Into a pipe or a file the output is buffered, so without this the heading would show
        // late, and a crash under --in-process would lose it.
        std::fflush(stdout);
    }
    // Indexed by the outcome's status, so statusCount must stay above each status value.
    int counts[statusCount] = {};
    // Filled in both modes and printed only with --json, which keeps done to one path for the
    // bookkeeping.
    nlohmann::json report = {
        {"module", args.run.modulePath},
        {"strictness", args.run.strictness},
        {"seed", args.run.seed},
        {"host", args.run.host},
        {"rules", {{"conventions", args.run.conventions ? "fail" : "warn"}, {"because", rulesWhy}}},
        {"checks", nlohmann::json::array()}};
    // While checks run, a progress line on a terminal; it is ended before
    // each check's line, and shows again only when the next takes a while.
    size_t reported = 0;
    // Needs reported to be below chosen.size(), as it names the check at that index; both places
    // that call it test this first. With several jobs, the check named is the next to be reported,
    // and others may be running beside it.
    auto progressLine = [&]() {
        return std::make_unique<common::Progress>("checking " + std::to_string(reported) + " of " +
                                                  std::to_string(chosen.size()) + " done, now " +
                                                  chosen[reported]->name);
    };
    std::unique_ptr<common::Progress> progress = chosen.empty() ? nullptr : progressLine();
    // Takes one finished check. It expects the results in the order of chosen, because the
    // progress line finds the next check by counting. It holds references to main's locals, so it
    // must not be called after main returns.
    auto done = [&](const Check &one, ChildRun &run) {
        const Check *check = &one;
        progress.reset();
        ++reported;
        if (run.outcome.status == Outcome::Fail || run.outcome.status == Outcome::Warn) {
            // Every failure names the seed that repeats it.
            run.outcome.reason = withSeed(run.outcome.reason, args.run.seed);
        }
        ++counts[run.outcome.status];
        nlohmann::json entry = {{"name", check->name},
                                {"result", statusWord(run.outcome.status)},
                                {"reason", run.outcome.reason},
                                {"seconds", run.seconds}};
        // Only a failure gets a command; a warning names its seed and no more.
        std::string rerun = run.outcome.status == Outcome::Fail
                                ? rerunCommand(args, argv[0], *check, run.outcome.reason)
                                : "";
        if (!rerun.empty()) {
            entry["rerun"] = rerun;
        }
        report["checks"].push_back(entry);
        if (!args.json) {
            std::string line = std::string(statusWord(run.outcome.status)) + " " + check->name;
            // A passing check's reason is printed only if the check asks for it with showsNote,
            // while the JSON entry above holds it in each case.
            if ((run.outcome.status != Outcome::Pass || check->showsNote) &&
                !run.outcome.reason.empty()) {
                line += ": " + run.outcome.reason;
            }
            std::printf("%s (%s)\n", line.c_str(), formatSeconds(run.seconds).c_str());
            if (!rerun.empty()) {
                std::printf("  rerun in one process: %s\n", rerun.c_str());
            }
            // Lets each result show as it comes, also through a pipe.
            std::fflush(stdout);
        }
        // After the last check there is no next one to name, and the index would run past the end.
        if (reported < chosen.size()) {
            progress = progressLine();
        }
    };
    if (args.run.inProcess) {
        // One after another here, where a debugger sees the crash.
        for (const Check *check : chosen) {
            auto start = std::chrono::steady_clock::now();
            // The time starts as 0 and is filled in below, before done reads it: runCheck gives
            // only an outcome. A crash here ends the whole run, and the checks after it go
            // unreported.
            ChildRun run{runCheck(args.run, check->name, ""), 0};
            run.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            done(*check, run);
        }
    } else {
        // Several checks may run at once here, up to args.jobs, each in its own process, with done
        // receiving their results.
        runChecks(args.run, chosen, args.jobs, done);
    }
    // Ends any progress line still shown, so that it can't mix with the totals.
    progress.reset();
    // The totals go in last, since the counts are complete only once every check has been through
    // done.
    report["passed"] = counts[Outcome::Pass];
    report["failed"] = counts[Outcome::Fail];
    report["skipped"] = counts[Outcome::Skip];
    report["warned"] = counts[Outcome::Warn];
    if (args.json) {
        std::printf("%s\n",
                    report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::printf("%d passed, %d failed, %d skipped, %d warned\n", counts[Outcome::Pass],
                    counts[Outcome::Fail], counts[Outcome::Skip], counts[Outcome::Warn]);
    }
    // Skips and warnings don't count against the module, so a run in which no check was chosen
    // also ends with 0.
    return counts[Outcome::Fail] == 0 ? 0 : 1;
}
