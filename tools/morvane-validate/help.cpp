/*
 * Builds the two texts that --help and --version print; each function returns a string and leaves
 * the printing to its caller. The help text starts with the usage handed in, then walks
 * allChecks() for one line a check, then walks the table of measured run times for one line a
 * level. The time limit in that last table is not stored here but asked of checkTimeLimit for each
 * level, so it follows the limits the runs use.
 */
#include "tools/morvane-validate/help.h"

#include "morvane_version.h"
#include "tools/morvane-validate/checks.h"
#include "tools/morvane-validate/spawn.h"

#include <cstdio>

namespace validate {

namespace {

// The seconds a whole run on our module takes at each level, natively and
// under Wine, measured on a machine of 15 cores (bench: run the validator
// with --strictness N on build/*/module/KV_Morvane_Node.p).
const struct {
    // Rows print in this order, and the level also picks the time limit shown beside it, so a new
    // highest strictness needs a row here.
    int level;
    double native;
    double wine;
} levelTimes[] = {
    {.level = 1, .native = 0.01, .wine = 0.18}, {.level = 2, .native = 0.01, .wine = 0.27},
    {.level = 3, .native = 0.02, .wine = 0.38}, {.level = 4, .native = 0.05, .wine = 0.87},
    {.level = 5, .native = 0.07, .wine = 0.95}, {.level = 6, .native = 0.09, .wine = 0.90},
    {.level = 7, .native = 0.32, .wine = 1.0},  {.level = 8, .native = 1.3, .wine = 1.8},
    {.level = 9, .native = 2.7, .wine = 4.4},   {.level = 10, .native = 12, .wine = 11},
};

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text,
                  value < 1    ? "%.2f s"
                  : value < 10 ? "%.1f s"
                               : "%.0f s",
                  value);
    return text;
}

#if defined(_WIN32)
const char systemName[] = "Windows";
#else
const char systemName[] = "Linux";
#endif

} // namespace

std::string helpText(const std::string &usage) {
    std::string text =
        usage + "\nchecks (minimum strictness, group; --list tells when each passes):\n";
    for (const Check *check : allChecks()) {
        // Holds 127 characters; a longer line would be cut and lose its newline, so names and
        // groups must stay short.
        char line[128];
        std::snprintf(line, sizeof line, "  %-26s %2d  %s\n", check->name, check->minStrictness,
                      check->group);
        text += line;
    }
    text += "\nstrictness levels: each runs the checks whose minimum (above) is at most the\n"
            "level, as pluginval does: the cheap checks from 1, the quick ones of each group\n"
            "from 2 to 4, the threaded and long ones from 5 and 6, the long and aggressive\n"
            "ones from 7 and 8. The trials, cycles and random states double with each level\n"
            "above " +
            std::to_string(baseStrictness) + " and shrink below it, to a twentieth at level " +
            std::to_string(lowestStrictness) + "; threaded checks use\nall cores from level " +
            std::to_string(baseStrictness) +
            ". A whole run on our module takes about (15 cores), and each\n"
            "check's default time limit (--time-limit sets another) is:\n"
            "  level    natively  under Wine  time limit\n";
    for (const auto &row : levelTimes) {
        // Fresh options with only the level set: timeLimit stays 0, so checkTimeLimit gives the
        // default and not a limit from the command line.
        RunOptions options;
        options.strictness = row.level;
        char line[96];
        std::snprintf(line, sizeof line, "  %5d  %10s  %10s  %10s\n", row.level,
                      seconds(row.native).c_str(), seconds(row.wine).c_str(),
                      seconds(checkTimeLimit(options)).c_str());
        text += line;
    }
    return text;
}

std::string versionText() {
    return std::string("morvane-validate ") + MORVANE_VERSION + " (" + systemName + ")\n";
}

} // namespace validate
