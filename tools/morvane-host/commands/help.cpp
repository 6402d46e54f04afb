// morvane-host help [COMMAND]: the tool's help, or a command's.
#include "tools/morvane-host/commands/command.h"

#include "tools/morvane-host/values.h"

namespace tool::cli {

namespace {

void addHelpOptions(CLI::App &cmd, Options &o) {
    cmd.add_option("COMMAND", o.helpTopic, "the command");
}

int runHelp(const Run &r) {
    if (r.o.helpTopic.empty()) {
        // The tool's own help: help() would give the selected command's.
        emit(r.app.get_formatter()->make_help(&r.app, "morvane-host", CLI::AppFormatMode::Normal));
        return 0;
    }
    if (findCommand(r.o.helpTopic) == nullptr) {
        printError("no command " + quote(r.o.helpTopic) + " to help with");
        return misused;
    }
    emit(r.app.get_subcommand(r.o.helpTopic)->help("morvane-host"));
    return 0;
}

} // namespace

const Command helpCommand{"help", "help on a command", addHelpOptions, runHelp};

} // namespace tool::cli
