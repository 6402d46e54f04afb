// morvane-host completion bash|zsh: the shell completion script, made from
// the option tables of every command.
#include "tools/morvane-host/commands/command.h"

#include "tools/morvane-host/completion.h"
#include "tools/morvane-host/values.h"

namespace tool::cli {

namespace {

void addCompletionOptions(CLI::App &cmd, Options &o) {
    cmd.add_option("SHELL", o.helpTopic, "bash or zsh")->required();
}

int runCompletion(const Run &r) {
    if (r.o.helpTopic != "bash" && r.o.helpTopic != "zsh") {
        printError("completion needs bash or zsh, not " + quote(r.o.helpTopic));
        return misused;
    }
    emit(r.o.helpTopic == "bash" ? bashCompletion(r.app) : zshCompletion(r.app));
    return 0;
}

} // namespace

const Command completionCommand{"completion", "the shell completion script of bash or zsh",
                                addCompletionOptions, runCompletion};

} // namespace tool::cli
