// morvane-host manpage: the manual page in roff, made from the option tables
// of every command.
#include "tools/morvane-host/commands/command.h"

#include "tools/morvane-host/completion.h"
#include "tools/morvane-host/version.h"

namespace tool::cli {

namespace {

void addManPageOptions(CLI::App &, Options &) {}

int runManPage(const Run &r) {
    emit(manPage(r.app, toolVersion(), exitCodes));
    return 0;
}

} // namespace

const Command manPageCommand{"manpage", "the manual page, in roff", addManPageOptions, runManPage};

} // namespace tool::cli
