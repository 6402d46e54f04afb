// The stand-in host: owns one object per host service and answers the
// module's service lookups through its global function. One Host is current
// at a time, from its construction to its destruction.
#ifndef MORVANE_HOSTSIM_HOST_H
#define MORVANE_HOSTSIM_HOST_H

#include "hostsim/services/command.h"
#include "hostsim/services/dirinfo.h"
#include "hostsim/services/envelopes.h"
#include "hostsim/services/filerequest.h"
#include "hostsim/services/images.h"
#include "hostsim/services/instupdate.h"
#include "hostsim/services/iteminfo.h"
#include "hostsim/services/messages.h"
#include "hostsim/services/mtutil.h"
#include "hostsim/services/nodes.h"
#include "hostsim/services/registry.h"
#include "hostsim/services/scenefixture.h"
#include "hostsim/services/vparms.h"
#include "hostsim/services/xpanel.h"

namespace hostsim {

class Host {
public:
    Host();
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // The host that the global function answers for, or null.
    static Host *current();
    // The global function handed to activations.
    GlobalFunc *global() const;

    Registry &registry() { return registry_; }
    NodeServices &nodes() { return nodes_; }
    XPanelService &xpanel() { return xpanel_; }
    InstanceUpdate &instUpdate() { return instUpdate_; }
    Envelopes &envelopes() { return envelopes_; }
    VParms &vparms() { return vparms_; }
    MultiThreading &threads() { return threads_; }
    ItemInfo &itemInfo() { return itemInfo_; }
    InfoMessages &messages() { return messages_; }
    // The scene that item, object, scene and time info describe.
    SceneFixture &scene() { return scene_; }
    // Offered only when a test offers them.
    ImageList &images() { return images_; }
    FileRequest &fileRequest() { return fileRequest_; }
    DirInfo &dirInfo() { return dirInfo_; }
    CommandService &commands() { return commands_; }

private:
    Registry registry_;
    NodeServices nodes_;
    XPanelService xpanel_;
    InstanceUpdate instUpdate_;
    SceneFixture scene_;
    Envelopes envelopes_;
    VParms vparms_{envelopes_};
    MultiThreading threads_;
    ItemInfo itemInfo_;
    InfoMessages messages_;
    ImageList images_{registry_};
    FileRequest fileRequest_{registry_};
    DirInfo dirInfo_{registry_};
    CommandService commands_{registry_};
};

} // namespace hostsim

#endif
