// The validator run on the Quillax modules of foreign/foreign.def, node
// modules written from the host's published facts alone: each sound one
// passes with no FAIL at the highest strictness (our conventions only
// warn), and each planted fault fails its own check and no other. A row whose module needs what the
// stand-in host does not serve yet is skipped, naming the need and what showed it absent.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/runtool.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct ForeignRow {
    const char *module;
    const char *fault; // "" for the sound module
    const char *needs; // features joined by "+", or ""
    const char *check; // the one check that fails, or "" for none
    const char *because;
};

// A fault's needs are its module's.
constexpr const char *needsOf(const char *module) {
#define MODULE(name, needs, habit)                                                                 \
    if (std::string_view(module) == #name) {                                                       \
        return needs;                                                                              \
    }
#define FAULT(module, fault, check, because, what)
#include "tests/tools/morvane-validate/foreign/foreign.def"
#undef MODULE
#undef FAULT
    return "";
}

const ForeignRow foreignRows[] = {
#define MODULE(name, needs, habit) {#name, "", needs, "", ""},
#define FAULT(module, fault, check, because, what)                                                 \
    {#module, #fault, needsOf(#module), check, because},
#include "tests/tools/morvane-validate/foreign/foreign.def"
#undef MODULE
#undef FAULT
};

struct ValidatorRun {
    int exitCode;
    std::string output;
};

ValidatorRun runValidator(const std::string &args) {
    testsupport::RunOptions options;
    testsupport::ToolRun done =
        testsupport::runTool(MORVANE_VALIDATOR, testsupport::shellWords(args), options);
    return ValidatorRun{done.status, done.started ? done.out : done.err};
}

std::string moduleFile(const ForeignRow &row) {
    std::string name = std::string("qx_") + row.module;
    if (*row.fault != '\0') {
        name += std::string("_") + row.fault;
    }
    return std::string(QX_MODULES) + "/" + name + ".p";
}

std::string soundFile(const ForeignRow &row) {
    return std::string(QX_MODULES) + "/qx_" + row.module + ".p";
}

// Whether the module, driven through a host's uses, called members of a
// table whose name starts with table (only member, if given) and hit no
// trap there: the stand-in serves what it calls.
bool serves(const ForeignRow &row, const std::string &table, const std::string &member,
            std::string &seen) {
    ValidatorRun run = runValidator("--host-calls --json " + soundFile(row));
    nlohmann::json json = nlohmann::json::parse(run.output, nullptr, false);
    if (json.is_discarded()) {
        seen = "--host-calls could not drive the module";
        return false;
    }
    bool called = false;
    for (const auto &server : json["servers"]) {
        for (const auto &each : server["members"]) {
            std::string name = each["table"], what = each["member"];
            if (name.rfind(table, 0) == 0 && (member.empty() || what == member)) {
                if (each["trap"].get<bool>()) {
                    seen = name + "." + what + " is a trap";
                    return false;
                }
                called = true;
            }
        }
    }
    seen = "--host-calls lists no call of " + table + (member.empty() ? "" : "." + member);
    return called;
}

nlohmann::json listedChecks() {
    ValidatorRun run = runValidator("--list --json");
    nlohmann::json json = nlohmann::json::parse(run.output, nullptr, false);
    return json.is_discarded() ? nlohmann::json::array() : json["checks"];
}

// Whether the stand-in host has the feature a row needs; seen says what
// showed it absent.
bool hasFeature(const ForeignRow &row, const std::string &feature, std::string &seen) {
    if (feature == "vparm") {
        return serves(row, "LWVParmFuncs", "", seen);
    }
    if (feature == "blend") {
        return serves(row, "NodeUtilityFuncs", "Blend", seen);
    }
    if (feature == "state") {
        return serves(row, "LWSaveState", "", seen) && serves(row, "LWLoadState", "", seen);
    }
    if (feature == "convention") {
        for (const auto &check : listedChecks()) {
            if (check["group"] == "convention") {
                return true;
            }
        }
        seen = "--list --json has no check in a group \"convention\"";
        return false;
    }
    if (feature == "shapes") {
        // Every output judged by its type: the check says so.
        for (const auto &check : listedChecks()) {
            if (check["name"] == "evaluate-valid") {
                std::string passes = check["passes"];
                if (passes.find("output") != std::string::npos &&
                    passes.find("type") != std::string::npos) {
                    return true;
                }
                seen = "evaluate-valid judges no output by its type: \"" + passes + "\"";
                return false;
            }
        }
        seen = "--list --json has no evaluate-valid";
        return false;
    }
    seen = "no probe for it";
    return false;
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

bool holdsOneOf(const std::string &reason, const std::string &words) {
    for (size_t start = 0; start <= words.size();) {
        size_t bar = words.find('|', start);
        if (reason.find(words.substr(start, bar - start)) != std::string::npos) {
            return true;
        }
        start = bar == std::string::npos ? words.size() + 1 : bar + 1;
    }
    return false;
}

class Foreign : public testing::TestWithParam<ForeignRow> {};

TEST_P(Foreign, FailsOnlyItsOwnCheck) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the validator's threaded checks race by design";
#endif
    const ForeignRow &row = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (std::string(row.because).find("+0x") != std::string::npos) {
        GTEST_SKIP() << "AddressSanitizer reports crashes itself, without their place";
    }
#endif
    for (std::string needs = row.needs; !needs.empty();) {
        size_t plus = needs.find('+');
        std::string feature = needs.substr(0, plus), seen;
        needs = plus == std::string::npos ? "" : needs.substr(plus + 1);
        if (!hasFeature(row, feature, seen)) {
            GTEST_SKIP() << "needs the stand-in host's \"" << feature << "\": " << seen;
        }
    }
    // A sound module at the highest level, so that every check runs on it; a
    // fault at the lowest that runs its check, and at least 3.
    int level = 10;
    if (*row.check != '\0') {
        level = 3;
        for (const auto &check : listedChecks()) {
            if (check["name"] == row.check) {
                level = std::max(level, check["minStrictness"].get<int>());
            }
        }
    }
    ValidatorRun run =
        runValidator("--strictness " + std::to_string(level) + " --json " + moduleFile(row));
    nlohmann::json json = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << run.output;
    std::set<std::string> expected;
    if (*row.check != '\0') {
        expected.insert(row.check);
    }
    EXPECT_EQ(withResult(json, "FAIL"), expected) << run.output;
    EXPECT_EQ(run.exitCode, expected.empty() ? 0 : 1);
    for (const auto &check : json["checks"]) {
        if (check["name"] == row.check) {
            EXPECT_TRUE(holdsOneOf(check["reason"], row.because)) << check["reason"];
        }
    }
}

std::string rowName(const testing::TestParamInfo<ForeignRow> &info) {
    return std::string(info.param.module) + (*info.param.fault != '\0' ? "_" : "") +
           info.param.fault;
}

INSTANTIATE_TEST_SUITE_P(Quillax, Foreign, testing::ValuesIn(foreignRows), rowName);

} // namespace
