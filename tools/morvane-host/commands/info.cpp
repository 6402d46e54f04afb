// morvane-host info: the module file, its path, version and servers.
#include "tools/morvane-host/commands/command.h"

namespace tool::cli {

namespace {

void addInfoOptions(CLI::App &cmd, Options &o) {
    addModuleOption(cmd, o);
    addJsonFlag(cmd, o);
}

int runInfo(const Run &r) {
    Session session(r.o.build, r.o.host);
    if (common::Failure failure = session.openModule(r.modulePath)) {
        return failWith(*failure);
    }
    emit(infoText(session, r.modulePath, r.o.json));
    return 0;
}

} // namespace

const Command infoCommand{"info", "the module file: its path, version and servers", addInfoOptions,
                          runInfo};

} // namespace tool::cli
