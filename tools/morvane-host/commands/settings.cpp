// morvane-host settings: every setting and input of each node.
#include "tools/morvane-host/commands/command.h"

namespace tool::cli {

namespace {

void addSettingsOptions(CLI::App &cmd, Options &o) {
    addModuleOption(cmd, o);
    addNodeOption(cmd, o, "only this node: Morvane or Morvane2");
    addJsonFlag(cmd, o);
}

// With no --node, each node type of the module is selected in turn by its user name before
// settingsText reads the session; otherwise just the named one is.
int runSettings(const Run &r) {
    Session session(r.o.build, r.o.host);
    common::Failure failure = session.openModule(r.modulePath);
    if (!failure && r.o.node.empty()) {
        for (const hostsim::NodeServer &nodeType : session.nodeTypes()) {
            // The first failure is kept and useNode is not called again after it, so the message
            // printed is that of the type that failed first.
            failure = failure ? failure : session.useNode(nodeType.userName);
        }
    } else if (!failure) {
        failure = session.useNode(r.o.node);
    }
    if (failure) {
        printError(*failure);
        return session.usageFault() ? misused : failed;
    }
    emit(settingsText(session, r.o.json));
    return 0;
}

} // namespace

const Command settingsCommand{"settings", "every setting and input of each node, with defaults",
                              addSettingsOptions, runSettings};

} // namespace tool::cli
