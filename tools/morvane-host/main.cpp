// morvane-host: runs the nodes of the module file in the stand-in host, to
// evaluate, inspect, render and save them without a 3D host at hand. Each
// command is a row of its own file in commands/; here are the table, the
// dispatch, the suggestion for a mistyped name, and the process's set-up.
#include "common/progress.h"
#include "hostsim/services/hostcalls.h"
#include "tools/morvane-host/arguments.h"
#include "tools/morvane-host/commands/command.h"
#include "tools/morvane-host/version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tool::cli {

namespace {

const char *const moduleFileName = "KV_Morvane_Node.p";

// Set during static initialization, before main runs, so that the "in all" time includes reading
// the command line.
const Clock::time_point toolStarted = Clock::now();

// Every command, in the order the help lists them.
const Command *const commands[] = {
    &infoCommand,   &settingsCommand, &evalCommand,       &showCommand,
    &renderCommand, &saveCommand,     &serveCommand,      &fitCommand,
    &exportCommand, &helpCommand,     &completionCommand, &manPageCommand,
};

} // namespace

const Command *findCommand(const std::string &name) {
    for (const Command *command : commands) {
        if (name == command->name) {
            return command;
        }
    }
    return nullptr;
}

namespace {

// Edit distance, for suggesting the nearest name to a mistyped one.
size_t distance(const std::string &a, const std::string &b) {
    // A single row is enough: after i passes, row[j] is the number of edits from the first i
    // characters of a to the first j of b. At the start, with i = 0, that is j insertions. For
    // "ft" and "fit" the row goes from 0 1 2 3 to 1 0 1 2 and then 2 1 1 1, so the distance is 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        // The previous pass's value one column to the left, saved because row[j - 1] has been
        // overwritten by the time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            // The cheapest of dropping a character of a, inserting one of b, and replacing one,
            // which costs nothing when the two are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string nearest(const std::string &typed, const std::vector<std::string> &names) {
    std::string best;
    // The limit grows with the length typed, and a name must stay below it. "rendr" has 5 / 3 + 1
    // = 2, so "render" at distance 1 is offered; "ft" has 2 / 3 + 1 = 1, so nothing but an exact
    // match would do. Of equally near names the first wins.
    size_t bestDistance = typed.size() / 3 + 1;
    for (const std::string &name : names) {
        size_t d = distance(typed, name);
        if (d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

// "; did you mean --scene?" for the first argument that is no option or
// command of where it was typed.
std::string suggestion(CLI::App &app, int argc, char **argv) {
    CLI::App *where = &app;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            break;
        }
        std::vector<std::string> names;
        if (where == &app && arg.compare(0, 1, "-") != 0) {
            for (const Command *command : commands) {
                names.push_back(command->name);
            }
            if (findCommand(arg) != nullptr) {
                where = app.get_subcommand(arg);
                continue;
            }
        } else if (arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(0, arg.find('='));
            for (const CLI::Option *option : where->get_options()) {
                for (const std::string &lname : option->get_lnames()) {
                    names.push_back("--" + lname);
                }
            }
            if (std::find(names.begin(), names.end(), name) != names.end()) {
                continue;
            }
            arg = name;
        } else {
            continue;
        }
        std::string best = nearest(arg, names);
        return best.empty() ? "" : "; did you mean " + best + "?";
    }
    return "";
}

#ifdef _WIN32
UINT consoleCodePage = 0;
void restoreConsoleCodePage() {
    SetConsoleOutputCP(consoleCodePage);
}
#endif

int runTool(int argc, char **argv) {
#ifdef _WIN32
    // Image names and paths are printed in UTF-8; the console gets back its
    // own code page when the tool ends.
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(restoreConsoleCodePage);
    }
#endif
    Options o;
    CLI::App app{"Runs the nodes of the Morvane module file in a stand-in host: evaluate, "
                 "inspect, render and save them without a 3D host.",
                 "morvane-host"};
    app.require_subcommand(0, 1);
    bool version = false;
    app.add_flag("--version", version, "print the tool's version and the module file's version");
    addModuleOption(app, o);
    app.add_flag("--quiet,-q", verbosity.quiet, "no warnings, and no progress on a terminal");
    app.add_flag("--verbose,-v", verbosity.verbose, "the time each step took, on standard error");
    // The flags above may also follow the command.
    app.fallthrough();
    app.footer("Run morvane-host COMMAND --help (or morvane-host help COMMAND) for a command's "
               "options, or morvane-host settings for every setting and input.\n\n" +
               std::string(exitCodes));
    for (const Command *command : commands) {
        command->addOptions(*app.add_subcommand(command->name, command->help), o);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::string where = "morvane-host";
        for (const CLI::App *sub : app.get_subcommands()) {
            where += " " + sub->get_name();
        }
        std::string message = e.what();
        if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr) {
            // CLI11 lists them last first; they are said as they were typed.
            std::vector<std::string> extras = app.remaining(true);
            message = extras.size() == 1 ? "The following argument was not expected:"
                                         : "The following arguments were not expected:";
            for (const std::string &extra : extras) {
                message += " " + extra;
            }
        }
        printError(message + suggestion(app, argc, argv) + " (" + where + " --help tells more)");
        return misused;
    }
    std::string modulePath = o.module.empty() ? besideTool(argv[0], moduleFileName) : o.module;
    const Command *command =
        app.get_subcommands().empty() ? nullptr : findCommand(app.get_subcommands()[0]->get_name());
    if (version && (command == nullptr || std::string(command->name) != "help")) {
        std::string moduleVersion = moduleFileVersion(modulePath);
        emit("morvane-host " + std::string(toolVersion()) + "\n" + modulePath + " " +
             (moduleVersion.empty() ? "(no version found)" : moduleVersion) + "\n");
        return moduleVersion.empty() ? failed : 0;
    }
    if (command == nullptr) {
        std::fputs(app.help().c_str(), stderr);
        return misused;
    }
    common::Progress::setEnabled(!verbosity.quiet);
    int status = failed;
    try {
        status = command->run(Run{app, o, modulePath, argv[0]});
    } catch (const std::exception &e) {
        // Whatever a module's node leads the stand-in host into ends in a
        // message, never in an abort.
        printError(std::string("the command could not finish: ") + e.what());
    }
    printTiming("in all", toolStarted);
    std::vector<std::string> traps = hostsim::trapHits();
    return traps.empty() ? status : untrusted(hostsim::trapSummary(traps), status);
}

} // namespace

} // namespace tool::cli

int main(int argc, char **argv) {
    tool::Utf8Arguments arguments(argc, argv);
    return tool::cli::checkedOutput(tool::cli::runTool(arguments.argc(), arguments.argv()));
}
