// morvane-host show: the node's panel values, or every node of a scene.
#include "tools/morvane-host/commands/command.h"

namespace tool::cli {

namespace {

void addShowOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    addJsonFlag(cmd, o);
    addCardFlag(cmd, o);
}

int runShow(const Run &r) {
    Session session(r.o.build, r.o.host);
    int status = 0;
    if (!setUp(session, r, status)) {
        return status;
    }
    bool all = !r.o.scene.empty() && r.o.node.empty() && session.nodes().size() > 1;
    emit(r.o.card ? cardText(session, all) : showText(session, all, r.o.json));
    return 0;
}

} // namespace

const Command showCommand{"show", "the node's panel values (every node of a scene)", addShowOptions,
                          runShow};

} // namespace tool::cli
