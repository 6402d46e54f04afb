// The validator run on tiny module files: the sound one passes every check,
// and each broken one fails its own check and no other.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvane_version.h"
#include "tests/support/runtool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h>
#else
#include <dirent.h>
#include <limits.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct ValidatorRun {
    int exitCode;
    std::string output;
};

// Runs the validator in the suite's folder, where the paths lead from, its
// output and errors into one capture.
ValidatorRun runValidator(const std::string &args) {
    testsupport::RunOptions options;
    options.errorsWithOutput = true;
    testsupport::ToolRun done =
        testsupport::runTool(MORVANE_VALIDATOR, testsupport::shellWords(args), options);
    ValidatorRun run{done.status, done.out};
#if defined(_WIN32)
    // Lines as a text-mode read gives them, without their carriage return.
    size_t kept = 0;
    for (size_t i = 0; i < run.output.size(); ++i) {
        if (!(run.output[i] == '\r' && i + 1 < run.output.size() && run.output[i + 1] == '\n')) {
            run.output[kept++] = run.output[i];
        }
    }
    run.output.resize(kept);
#endif
    if (!done.started) {
        run.output = done.err;
    }
    return run;
}

// The processes a hostile module's run may leave: natively anything
// running the validator's file (a forked child runs it too), on Windows the
// ping.exe a tiny module starts.
#if defined(_WIN32)
int countLeftBehind() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int count = 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (bool more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        count += _stricmp(entry.szExeFile, "ping.exe") == 0 ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}
void pauseBriefly() {
    Sleep(100);
}
#else
int countLeftBehind() {
    char validator[PATH_MAX];
    if (realpath(MORVANE_VALIDATOR, validator) == nullptr) {
        return -1;
    }
    int count = 0;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc != nullptr ? readdir(proc) : nullptr) {
        std::string link = std::string("/proc/") + entry->d_name + "/exe";
        char target[PATH_MAX];
        ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            count += std::string(target) == validator ? 1 : 0;
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return count;
}
void pauseBriefly() {
    usleep(100000);
}
#endif

// After a validator's run: how many such processes are still there, given a
// moment to go.
int leftBehind() {
    int count = countLeftBehind();
    for (int wait = 0; wait < 20 && count != 0; ++wait) {
        pauseBriefly();
        count = countLeftBehind();
    }
    return count;
}

std::string tiny(const std::string &fault) {
    return std::string(TINY_MODULES) + "/tiny_" + fault + ".p";
}

nlohmann::json report(const ValidatorRun &run) {
    return nlohmann::json::parse(run.output, nullptr, false);
}

std::set<std::string> withResult(const nlohmann::json &json, const std::string &result) {
    std::set<std::string> names;
    for (const auto &check : json["checks"]) {
        if (check["result"] == result) {
            names.insert(check["name"].get<std::string>());
        }
    }
    return names;
}

bool underThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// AddressSanitizer takes a crash over and reports it itself, so the place
// of a crash is the validator's to tell only in other builds.
bool crashesReportTheirPlace() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

#define SKIP_UNLESS_CRASHES_REPORT_THEIR_PLACE()                                                   \
    if (!crashesReportTheirPlace()) {                                                              \
        GTEST_SKIP() << "AddressSanitizer reports crashes itself";                                 \
    }

// Where the validator can make the module's allocations fail.
bool allocationsFailOnRequest() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

// The panel-edits check races a host's edits against evaluation on purpose,
// as a host's preview does; ThreadSanitizer would report that race.
#define SKIP_UNDER_TSAN()                                                                          \
    if (underThreadSanitizer()) {                                                                  \
        GTEST_SKIP() << "the validator's threaded checks race by design";                          \
    }

// The checks as --list --json gives them.
nlohmann::json listedChecks() {
    ValidatorRun run = runValidator("--list --json");
    nlohmann::json json = report(run);
    return json.is_discarded() ? nlohmann::json::array() : json["checks"];
}

// The minimum strictness of each listed check, by name.
std::map<std::string, int> minStrictness() {
    std::map<std::string, int> levels;
    for (const auto &check : listedChecks()) {
        levels[check["name"].get<std::string>()] = check["minStrictness"].get<int>();
    }
    return levels;
}

TEST(Validator, SoundModulePassesEveryCheck) {
    SKIP_UNDER_TSAN();
    for (int level : {1, 3}) {
        SCOPED_TRACE("strictness " + std::to_string(level));
        ValidatorRun run =
            runValidator("--strictness " + std::to_string(level) + " --json " + tiny("none"));
        nlohmann::json json = report(run);
        ASSERT_FALSE(json.is_discarded()) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(withResult(json, "FAIL"), std::set<std::string>{}) << run.output;
        EXPECT_EQ(json["failed"], 0);
        EXPECT_EQ(json["warned"], 0);
        EXPECT_EQ(json["passed"].get<int>() + json["skipped"].get<int>(),
                  int(json["checks"].size()));
        // The run takes, in order, the checks whose minimum strictness is at
        // most the level, and none above it.
        std::vector<std::string> ran, due;
        for (const auto &check : json["checks"]) {
            ran.push_back(check["name"]);
        }
        nlohmann::json listed = listedChecks();
        for (const auto &check : listed) {
            if (check["minStrictness"].get<int>() <= level) {
                due.push_back(check["name"]);
            }
        }
        EXPECT_FALSE(due.empty());
        EXPECT_LT(due.size(), listed.size());
        EXPECT_EQ(ran, due);
    }
}

// A check above the strictness does not run, even when --only names it.
TEST(Validator, ACheckAboveTheStrictnessIsNotRun) {
    std::map<std::string, int> levels = minStrictness();
    ASSERT_EQ(levels.count("state-invalid"), 1u);
    int level = levels["state-invalid"];
    ASSERT_GT(level, 1);
    for (int strictness : {level - 1, level}) {
        SCOPED_TRACE("strictness " + std::to_string(strictness));
        ValidatorRun run = runValidator("--strictness " + std::to_string(strictness) +
                                        " --json --only state-invalid " + tiny("state_invalid"));
        nlohmann::json json = report(run);
        ASSERT_FALSE(json.is_discarded()) << run.output;
        EXPECT_EQ(json["checks"].size(), strictness < level ? 0u : 1u) << run.output;
        EXPECT_EQ(run.exitCode, strictness < level ? 0 : 1);
    }
}

struct BrokenRow {
    const char *fault;   // the tiny module's fault
    const char *check;   // the one check that fails for it
    const char *because; // words the failure's reason holds, one of them: a|b
};

const BrokenRow brokenRows[] = {
#define FAULT(name, check, because, what) {#name, check, because},
#include "tests/tools/morvane-validate/faults.def"
#undef FAULT
};

// The faults that run into a check's time limit, and the limit they run with.
struct LimitedRow {
    const char *fault;
    const char *limit;
};
const LimitedRow limitedRows[] = {
    {"hang", "--time-limit 5 "},
    {"lingering", "--time-limit 5 "},
    {"closed_loop", "--time-limit 5 "},
};

TEST(Validator, EachBrokenModuleFailsItsOwnCheckOnly) {
    SKIP_UNDER_TSAN();
    std::map<std::string, int> levels = minStrictness();
    for (const BrokenRow &row : brokenRows) {
        SCOPED_TRACE(row.fault);
        if (std::string(row.fault) == "create_result" && !allocationsFailOnRequest()) {
            continue; // this build cannot make allocations fail
        }
        if (std::string(row.fault) == "crash" && !crashesReportTheirPlace()) {
            continue; // this build's sanitizer reports the crash itself
        }
        std::string limit;
        for (const LimitedRow &limited : limitedRows) {
            limit = row.fault == std::string(limited.fault) ? limited.limit : limit;
        }
        // At the lowest level that runs the check, and at least 3; our own
        // conventions as failures.
        int level = std::max(3, levels[row.check]);
        std::string rules =
            std::string(row.check).rfind("convention-", 0) == 0 ? "--conventions " : "";
        ValidatorRun run = runValidator("--strictness " + std::to_string(level) + " --json " +
                                        rules + limit + tiny(row.fault));
        // Whatever the module started is ended by the end of the run.
        EXPECT_EQ(leftBehind(), 0);
        nlohmann::json json = report(run);
        ASSERT_FALSE(json.is_discarded()) << run.output;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(withResult(json, "FAIL"), std::set<std::string>{row.check}) << run.output;
        for (const auto &check : json["checks"]) {
            if (check["name"] == row.check) {
                std::string reason = check["reason"], words = row.because;
                bool found = false;
                for (size_t start = 0; start <= words.size();) {
                    size_t bar = words.find('|', start);
                    std::string word = words.substr(start, bar - start);
                    found = found || reason.find(word) != std::string::npos;
                    start = bar == std::string::npos ? words.size() + 1 : bar + 1;
                }
                EXPECT_TRUE(found) << reason;
            }
        }
    }
}

std::string shape(const std::string &fault) {
    return std::string(TINY_MODULES) + "/shape_" + fault + ".p";
}

// A node of four input and four output types, its first output neither the
// colour nor named "Input": sound, it passes (its integer input spoils
// every output if more than 4 bytes are written to it, and its vector
// output leaves 0..1); each fault, in an output other than the first, fails
// its own check only.
TEST(Validator, EveryOutputIsJudgedByItsType) {
    SKIP_UNDER_TSAN();
    struct Row {
        const char *fault, *check, *because;
    };
    const Row rows[] = {
        {"none", "", ""},
#define SHAPE(name, check, because, what) {#name, check, because},
#include "tests/tools/morvane-validate/shapes.def"
#undef SHAPE
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fault);
        // A convention of ours fails, rather than warns, only when asked.
        bool convention = std::string(row.check).rfind("convention-", 0) == 0;
        ValidatorRun run = runValidator(std::string("--strictness 3 --json ") +
                                        (convention ? "--conventions " : "") + shape(row.fault));
        nlohmann::json json = report(run);
        ASSERT_FALSE(json.is_discarded()) << run.output;
        std::set<std::string> failing;
        if (*row.check != '\0') {
            failing.insert(row.check);
        }
        EXPECT_EQ(run.exitCode, failing.empty() ? 0 : 1) << run.output;
        EXPECT_EQ(withResult(json, "FAIL"), failing) << run.output;
        for (const auto &check : json["checks"]) {
            if (check["name"] == row.check) {
                EXPECT_NE(check["reason"].get<std::string>().find(row.because), std::string::npos)
                    << check["reason"];
            }
        }
    }
}

// A module not ours that breaks one of our conventions gets a warning, and
// passes; with --conventions it fails. The report says which rules it applied.
TEST(Validator, ConventionsWarnForAModuleNotOursAndFailWithTheFlag) {
    SKIP_UNDER_TSAN();
    std::map<std::string, int> levels = minStrictness();
    for (const BrokenRow &row : brokenRows) {
        std::string check = row.check;
        if (check.rfind("convention-", 0) != 0) {
            continue;
        }
        SCOPED_TRACE(row.fault);
        std::string base =
            "--strictness " + std::to_string(std::max(3, levels[check])) + " --only convention ";
        struct {
            const char *flag, *result, *conventions;
            int exitCode;
        } modes[] = {{"", "WARN", "warn", 0}, {"--conventions ", "FAIL", "fail", 1}};
        for (const auto &mode : modes) {
            SCOPED_TRACE(mode.result);
            ValidatorRun run = runValidator(base + "--json " + mode.flag + tiny(row.fault));
            nlohmann::json json = report(run);
            ASSERT_FALSE(json.is_discarded()) << run.output;
            EXPECT_EQ(run.exitCode, mode.exitCode) << run.output;
            EXPECT_EQ(withResult(json, mode.result), std::set<std::string>{check}) << run.output;
            EXPECT_EQ(json["rules"]["conventions"], mode.conventions);
            EXPECT_EQ(json["warned"], *mode.flag == '\0' ? 1 : 0);
            EXPECT_EQ(json["failed"], *mode.flag == '\0' ? 0 : 1);
        }
        ValidatorRun text = runValidator(base + tiny(row.fault));
        for (const std::string &line :
             {std::string("\nrules: the host's, and our conventions as warnings (a module not "
                          "ours)\n"),
              "\nWARN " + check + ": ", std::string(" 0 failed, 0 skipped, 1 warned\n")}) {
            EXPECT_NE(text.output.find(line), std::string::npos) << line << " in\n" << text.output;
        }
    }
}

// Our own module is held to our conventions, and renders on a node without
// panels.
TEST(Validator, OurModuleFailsOurConventionsAndRendersWithoutPanels) {
    SKIP_UNDER_TSAN();
    ValidatorRun run =
        runValidator("--strictness 3 --json --only convention render " MORVANE_MODULE);
    nlohmann::json json = report(run);
    ASSERT_FALSE(json.is_discarded()) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(json["rules"]["conventions"], "fail");
    EXPECT_EQ(json["rules"]["because"], "our module");
    std::set<std::string> passed = withResult(json, "PASS");
    EXPECT_EQ(passed.count("render-no-panels"), 1u) << run.output;
    EXPECT_EQ(passed.size(), json["checks"].size()) << run.output;
}

// Checks run side by side report as they run one after another: the same
// checks, in the same order, with the same results and reasons.
TEST(Validator, JobsKeepTheChecksTheirOrderAndResults) {
    SKIP_UNDER_TSAN();
    struct {
        const char *fault;
        int exitCode;
    } rows[] = {{"none", 0}, {"valid", 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fault);
        std::vector<std::vector<std::string>> seen;
        for (const char *jobs : {"--jobs 1 ", "--jobs 4 "}) {
            ValidatorRun run =
                runValidator(std::string("--strictness 3 --json ") + jobs + tiny(row.fault));
            nlohmann::json json = report(run);
            ASSERT_FALSE(json.is_discarded()) << run.output;
            EXPECT_EQ(run.exitCode, row.exitCode) << jobs;
            std::vector<std::string> checks;
            for (const auto &check : json["checks"]) {
                checks.push_back(check["name"].get<std::string>() + " " +
                                 check["result"].get<std::string>() + " " +
                                 check["reason"].get<std::string>());
            }
            seen.push_back(checks);
        }
        EXPECT_FALSE(seen[0].empty());
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// Above the base level, the checks whose trials may be split run in shares
// side by side: each still catches its own fault, and reports what it
// reports when it runs whole.
TEST(Validator, SplitChecksCatchTheirFaultsAndReportAsWhole) {
    SKIP_UNDER_TSAN();
    struct {
        const char *fault;
        const char *checks; // the checks run; for a fault, the one that fails
        const char *because;
        bool timed; // the failure names a sample that the threads' timing picks
    } rows[] = {
        {"none", "lifecycle-cycles,threads-shared,threads-siblings,threads-panel-edits", "", false},
        {"cycles", "lifecycle-cycles", "panel", false},
        {"threads", "threads-shared", "serial", true},
        {"siblings", "threads-siblings", "siblings", true},
        {"panel_edits", "threads-panel-edits", "not valid", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fault);
        std::vector<std::vector<std::string>> seen;
        for (const char *jobs : {"--jobs 1 ", "--jobs 4 "}) {
            ValidatorRun run = runValidator(std::string("--strictness 7 --json ") + jobs +
                                            "--only " + row.checks + " " + tiny(row.fault));
            nlohmann::json json = report(run);
            ASSERT_FALSE(json.is_discarded()) << run.output;
            EXPECT_EQ(run.exitCode, *row.because != '\0' ? 1 : 0) << jobs << run.output;
            std::vector<std::string> checks;
            for (const auto &check : json["checks"]) {
                std::string result = check["result"], reason = check["reason"];
                if (result == "FAIL") {
                    EXPECT_NE(reason.find(row.because), std::string::npos) << jobs << reason;
                    reason = row.timed ? "" : reason;
                }
                checks.push_back(check["name"].get<std::string>() + " " + result + " " + reason);
            }
            seen.push_back(checks);
        }
        EXPECT_FALSE(seen[0].empty());
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// --host-calls lists what each node called, and fails on a call outside the
// host contract.
TEST(Validator, HostCallsListsTheMembersEachNodeCalls) {
    SKIP_UNDER_TSAN();
    struct {
        const char *fault;
        int exitCode;
        const char *called;  // a member the node calls
        const char *trapped; // a member called outside the contract, or ""
    } rows[] = {
        {"none", 0, "NodeOutputFuncs.setValue", ""},
        {"slot", 1, "NodeInputFuncs.check", "NodeOutputFuncs.destroy"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fault);
        ValidatorRun run = runValidator("--host-calls --json " + tiny(row.fault));
        nlohmann::json json = report(run);
        ASSERT_FALSE(json.is_discarded()) << run.output;
        EXPECT_EQ(run.exitCode, row.exitCode);
        ASSERT_EQ(json["servers"].size(), 1u) << run.output;
        std::set<std::string> called, trapped;
        for (const auto &member : json["servers"][0]["members"]) {
            std::string name =
                member["table"].get<std::string>() + "." + member["member"].get<std::string>();
            EXPECT_GT(member["calls"].get<int>(), 0) << name;
            (member["trap"].get<bool>() ? trapped : called).insert(name);
        }
        EXPECT_EQ(called.count(row.called), 1u) << run.output;
        EXPECT_EQ(trapped, *row.trapped != '\0' ? std::set<std::string>{row.trapped}
                                                : std::set<std::string>{});
    }
}

// A service the stand-in host does not serve is answered null and named in
// the report, in both forms; a module that asks for none gets no note.
TEST(Validator, TheReportNamesTheServicesNotServed) {
    SKIP_UNDER_TSAN();
    struct {
        const char *fault;
        const char *line; // the text report's line
    } rows[] = {
        {"none", "\nPASS host-slots ("},
        {"offered", "\nPASS host-slots: services asked for and not served: \"LWXPanel 9\" ("},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fault);
        ValidatorRun text = runValidator("--only host-slots " + tiny(row.fault));
        EXPECT_NE(text.output.find(row.line), std::string::npos) << text.output;
        nlohmann::json json = report(runValidator("--only host-slots --json " + tiny(row.fault)));
        ASSERT_FALSE(json.is_discarded());
        std::string reason = json["checks"][0]["reason"];
        EXPECT_EQ(reason.find("LWXPanel 9") != std::string::npos,
                  std::string(row.fault) == "offered")
            << reason;
    }
}

TEST(Validator, AFailureNamesItsSeedAndTrialAndRepeats) {
    SKIP_UNDER_TSAN();
    std::string args = "--seed 7 --only evaluate-valid --json " + tiny("valid");
    nlohmann::json first = report(runValidator(args)), second = report(runValidator(args));
    ASSERT_FALSE(first.is_discarded());
    std::string reason = first["checks"][0]["reason"];
    EXPECT_NE(reason.find("seed 7, trial "), std::string::npos) << reason;
    EXPECT_EQ(second["checks"][0]["reason"], reason);
}

// A planted crash names its check, node, trial, settings, inputs and
// sample, and its place: the module file and the function the pc is in.
TEST(Validator, ACrashSaysWhereItCame) {
    SKIP_UNLESS_CRASHES_REPORT_THEIR_PLACE();
    SKIP_UNDER_TSAN();
    ValidatorRun run =
        runValidator("--strictness 3 --json --only evaluate-repeatable " + tiny("crash"));
    nlohmann::json json = report(run);
    ASSERT_FALSE(json.is_discarded()) << run.output;
    ASSERT_EQ(json["checks"].size(), 1u);
    std::string reason = json["checks"][0]["reason"];
#if defined(_WIN32)
    const char *kind = "access violation writing 0x0 at tiny_crash.p+0x";
#else
    const char *kind = "Segmentation fault) writing 0x0 at tiny_crash.p+0x";
#endif
    for (const std::string &words : {std::string("TnyNode: crashed with "), std::string(kind),
                                     std::string("settings Gain "), std::string("Input (nan, "),
                                     std::string("sample sx "), std::string(" (seed 1, trial ")}) {
        EXPECT_NE(reason.find(words), std::string::npos) << words << " in " << reason;
    }
    // The function the pc is in, by the name the file gives it, and how far in.
    size_t function = reason.find(": (anonymous namespace)::tinyEvaluate(");
    ASSERT_NE(function, std::string::npos) << reason;
    EXPECT_NE(reason.find(")+0x", function), std::string::npos) << reason;
}

// Each FAIL ends with the command that reruns it in one process; run, it
// fails the same way: a crash ends that very process.
TEST(Validator, TheRerunLineRepeatsTheFailureInOneProcess) {
    SKIP_UNLESS_CRASHES_REPORT_THEIR_PLACE();
    SKIP_UNDER_TSAN();
    struct {
        const char *fault;
        const char *check;
        bool crashes;
    } rows[] = {{"valid", "evaluate-valid", false}, {"crash", "evaluate-repeatable", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fault);
        ValidatorRun run = runValidator(std::string("--strictness 3 --json --only ") + row.check +
                                        " " + tiny(row.fault));
        nlohmann::json json = report(run);
        ASSERT_FALSE(json.is_discarded()) << run.output;
        std::string reason = json["checks"][0]["reason"], rerun = json["checks"][0]["rerun"];
        EXPECT_NE(rerun.find(std::string(" --only ") + row.check + " --seed 1 "), std::string::npos)
            << rerun;
        EXPECT_NE(rerun.find(" --trial "), std::string::npos) << rerun;
        std::vector<std::string> words = testsupport::shellWords(rerun);
        ASSERT_GT(words.size(), 2u);
        EXPECT_EQ(words.back(), tiny(row.fault));
        EXPECT_EQ(words[words.size() - 2], "--in-process");
        words.erase(words.begin());
        words.insert(words.end() - 1, "--json");
        testsupport::ToolRun again = testsupport::runTool(MORVANE_VALIDATOR, words);
        if (row.crashes) {
            EXPECT_EQ(again.status, -1) << again.how();
            EXPECT_NE(again.signal, 0) << again.how();
            continue;
        }
        EXPECT_EQ(again.status, 1) << again.how() << again.err;
        nlohmann::json repeated = nlohmann::json::parse(again.out, nullptr, false);
        ASSERT_FALSE(repeated.is_discarded()) << again.out;
        EXPECT_EQ(repeated["checks"][0]["reason"], reason);
    }
}

TEST(Validator, TextReportHasALinePerCheckAndTheSummary) {
    SKIP_UNDER_TSAN();
    ValidatorRun run =
        runValidator("--only file convention-exports evaluate-fp-flags " + tiny("fp"));
    EXPECT_EQ(run.exitCode, 1);
    for (const char *line :
         {"\nPASS convention-exports (", "\nPASS file-descriptor (", "\nPASS file-servers (",
          "\nFAIL evaluate-fp-flags: ", "\n3 passed, 1 failed, 0 skipped, 0 warned\n"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in\n" << run.output;
    }
}

// Every check has a broken module that it alone catches, and every broken
// module names a listed check.
TEST(Validator, EveryCheckHasItsBrokenModule) {
    std::set<std::string> listed, caught;
    for (const auto &check : listedChecks()) {
        listed.insert(check["name"].get<std::string>());
    }
    for (const BrokenRow &row : brokenRows) {
        caught.insert(row.check);
    }
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(caught, listed);
}

// The README's table of checks, "| `name` | level | passes when |" rows, in
// order, each as its name and "level | passes when".
std::vector<std::pair<std::string, std::string>> readmeChecks(std::string &error) {
    std::ifstream file(MORVANE_README);
    std::vector<std::pair<std::string, std::string>> rows;
    bool inSection = false, inTable = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## Validating a module file";
            inTable = false;
        } else if (inSection && line == "| Check | Level | Passes when |") {
            inTable = true;
        } else if (inTable && line.rfind("| `", 0) == 0) {
            size_t end = line.find("` | ", 3);
            if (end == std::string::npos || line.size() < end + 6 ||
                line.compare(line.size() - 2, 2, " |") != 0) {
                error = "a row the test cannot read: " + line;
                return rows;
            }
            rows.emplace_back(line.substr(3, end - 3),
                              line.substr(end + 4, line.size() - 2 - (end + 4)));
        } else if (inTable && line.rfind("|---", 0) != 0) {
            inTable = false;
        }
    }
    if (rows.empty()) {
        error = "no table of checks in " MORVANE_README;
    }
    return rows;
}

// The README's table is the checks' own rows: their names, in order, their
// minimum strictness and when each passes. On a difference the test prints
// the table to paste.
TEST(Validator, ReadmeTableIsTheListOfChecks) {
    std::string error;
    std::vector<std::pair<std::string, std::string>> readme = readmeChecks(error), listed;
    ASSERT_EQ(error, "");
    std::ostringstream table;
    for (const auto &check : listedChecks()) {
        std::string row = std::to_string(check["minStrictness"].get<int>()) + " | " +
                          check["passes"].get<std::string>();
        listed.emplace_back(check["name"], row);
        table << "| `" << check["name"].get<std::string>() << "` | " << row << " |\n";
    }
    EXPECT_EQ(readme.size(), listed.size());
    for (size_t i = 0; i < readme.size() && i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i].first);
        EXPECT_EQ(readme[i].first, listed[i].first) << "row " << i + 1;
        EXPECT_EQ(readme[i].second, listed[i].second);
    }
    if (HasFailure()) {
        std::printf("The README's table, from --list --json:\n%s", table.str().c_str());
    }
}

// Each row names its group, the start of its name, and a minimum
// strictness the command line takes.
TEST(Validator, EachCheckHasAGroupAndAMinimumStrictness) {
    nlohmann::json checks = listedChecks();
    EXPECT_FALSE(checks.empty());
    for (const auto &check : checks) {
        std::string name = check["name"], group = check["group"];
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind(group + "-", 0), 0u);
        EXPECT_GE(check["minStrictness"].get<int>(), 1);
        EXPECT_LE(check["minStrictness"].get<int>(), 10);
    }
}

// A file that is no module file gets one line that says what it is, and a
// module for the other system names the validator that takes it.
TEST(Validator, AFileThatIsNoModuleGetsOneError) {
    // A PE header at 0x40 whose characteristics say DLL, and an ELF header
    // that says shared object: each the module file of the other system.
    std::string dll = std::string("MZ") + std::string(0x3a, '\0') + std::string("\x40\0\0\0", 4) +
                      std::string("PE\0\0", 4) + std::string(18, '\0') + std::string("\0\x20", 2);
    std::string elf = std::string("\x7f"
                                  "ELF\x02\x01\x01",
                                  7) +
                      std::string(9, '\0') + std::string("\x03\0\x3e\0", 4) + std::string(44, '\0');
#if defined(_WIN32)
    const std::string &otherSystem = elf;
    const char *otherValidator = "morvane-validate, the native validator";
#else
    const std::string &otherSystem = dll;
    const char *otherValidator = "morvane-validate.exe, the Windows validator";
#endif
    struct {
        const char *name;
        std::string bytes;
        const char *says;
    } rows[] = {
        {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), "not a module file: PNG image"},
        {"text", "# a README\n", "not a module file: a text file"},
        {"empty", "", "not a module file: an empty file"},
        {"other-system", otherSystem, otherValidator},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = std::string("not_a_module_") + row.name + ".bin";
        std::ofstream(path, std::ios::binary) << row.bytes;
        for (const char *mode : {"", "--host-calls "}) {
            ValidatorRun run = runValidator(mode + path);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        }
        std::remove(path.c_str());
    }
}

// With --json every error is one JSON document too, and a FIFO, a
// device or a directory is refused without being opened.
TEST(Validator, JsonErrorsAreOneDocument) {
    std::string missing = "no_such_module.p", text = "not_a_module_json.txt",
                folder = "a_folder_json.p", fifo = "a_fifo_json.p";
    std::ofstream(text) << "# text\n";
    std::filesystem::create_directories(folder);
    struct {
        const char *name;
        std::string path;
        const char *says;
    } rows[] = {
        {"missing", missing, "cannot open"},
        {"text", text, "not a module file: a text file"},
        {"directory", folder, "not a module file: a directory"},
#if !defined(_WIN32)
        {"fifo", fifo, "not a module file: a FIFO"},
        {"device", "/dev/zero", "not a module file: a device"},
#endif
        {"unknown check", "--only no-such-check " + tiny("none"), "no check or group named"},
    };
#if !defined(_WIN32)
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const char *mode : {"", "--host-calls "}) {
            if (*mode != '\0' && row.path.rfind("--only", 0) == 0) {
                continue; // --host-calls runs no checks
            }
            testsupport::RunOptions options;
            options.errorsWithOutput = true;
            options.timeLimit = 60; // a FIFO opened for reading would wait for ever
            testsupport::ToolRun run = testsupport::runTool(
                MORVANE_VALIDATOR, testsupport::shellWords(mode + ("--json " + row.path)), options);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.status, 2) << run.how();
            nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
            ASSERT_FALSE(json.is_discarded()) << run.out;
            EXPECT_NE(json["error"].get<std::string>().find(row.says), std::string::npos)
                << run.out;
        }
    }
    std::remove(fifo.c_str());
    std::remove(text.c_str());
    std::filesystem::remove(folder);
}

// --help lists every check and the strictness levels with their times;
// --version gives the project's version.
TEST(Validator, HelpAndVersion) {
    ValidatorRun help = runValidator("--help");
    EXPECT_EQ(help.exitCode, 0);
    nlohmann::json checks = listedChecks();
    EXPECT_FALSE(checks.empty());
    for (const auto &check : checks) {
        EXPECT_NE(help.output.find("  " + check["name"].get<std::string>() + " "),
                  std::string::npos)
            << check["name"];
    }
    for (int level = 1; level <= 10; ++level) {
        char row[16];
        std::snprintf(row, sizeof row, "\n  %5d  ", level);
        EXPECT_NE(help.output.find(row), std::string::npos) << "level " << level;
    }
    for (const char *told : {"exit codes: 0 ", "time limit"}) {
        EXPECT_NE(help.output.find(told), std::string::npos) << told;
    }
    ValidatorRun version = runValidator("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("morvane-validate " MORVANE_VERSION " (", 0), 0u)
        << version.output;
}

#if !defined(_WIN32)
// On a terminal the check that runs shows its progress once it has run its
// wait (on a pipe nothing: the text reports above hold every line).
TEST(Validator, ALongCheckShowsItsProgressOnATerminal) {
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        // Shown at once, so that the check need not outlast a second.
        setenv("MORVANE_PROGRESS_AFTER", "0", 1);
        std::string command = std::string("exec ") + MORVANE_VALIDATOR +
                              " --only activation-version --time-limit 2 " + tiny("hang");
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    std::string shown;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) {
        shown.append(buffer, size_t(n));
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
    EXPECT_NE(shown.find("\rchecking 0 of 1 done, now activation-version"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("FAIL activation-version"), std::string::npos) << shown;
}
#endif

TEST(Validator, OnlyListAndBadArguments) {
    ValidatorRun list = runValidator("--list");
    EXPECT_EQ(list.exitCode, 0);
    ValidatorRun only =
        runValidator("--strictness 7 --only state,convention-panel-once --json " + tiny("none"));
    nlohmann::json json = report(only);
    ASSERT_FALSE(json.is_discarded()) << only.output;
    std::set<std::string> names;
    for (const auto &check : json["checks"]) {
        names.insert(check["name"].get<std::string>());
        EXPECT_NE(list.output.find(check["name"].get<std::string>()), std::string::npos);
    }
    EXPECT_EQ(names, (std::set<std::string>{"state-roundtrip", "state-evaluates", "state-invalid",
                                            "convention-panel-once"}));
    struct {
        const char *name;
        const char *args;
    } bad[] = {{"strictness above 10", "--strictness 11 x.p"},
               {"unknown check", "--only no-such-check x.p"},
               {"no module", "--strictness 2"},
               {"no jobs", "--jobs 0 x.p"},
               {"unknown option", "--fast x.p"}};
    for (const auto &row : bad) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(runValidator(row.args).exitCode, 2);
    }
}

} // namespace
