// The host's "Animation Envelopes" and "Channel Info": channel groups in a
// tree under one root, the envelopes in them (an envelope is its channel),
// keys, and their interpolation. Envelopes are read while samples run on
// many threads; only the tree's changes take the lock.
#ifndef MORVANE_HOSTSIM_ENVELOPES_H
#define MORVANE_HOSTSIM_ENVELOPES_H

#include "module/host/lwhost.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostsim {

struct EnvelopeKey {
    double time = 0, value = 0;
    int shape = SHAPE_TCB;
    double tension = 0, continuity = 0, bias = 0;
    double params[4] = {};
};

struct ChannelGroup;

struct Envelope {
    ChannelGroup *group = nullptr;
    std::string name;
    int type = LWET_FLOAT;
    // In time order; a key's address is its id.
    std::list<EnvelopeKey> keys;
    int preBehavior = BEH_CONSTANT, postBehavior = BEH_CONSTANT;
    int visible = 1;
    int age = 0;
    struct Watcher {
        LWEnvEventFunc *callback;
        void *data;
    };
    std::vector<Watcher> watchers;
};

struct ChannelGroup {
    ChannelGroup *parent = nullptr;
    std::string name;
    std::vector<ChannelGroup *> groups;
    std::vector<Envelope *> channels;
};

// The value of envelope at time, as the host's graph editor draws it.
double evaluateEnvelope(const Envelope &envelope, double time);

class Envelopes {
public:
    Envelopes();
    Envelopes(const Envelopes &) = delete;
    Envelopes &operator=(const Envelopes &) = delete;

    LWEnvelopeFuncs *funcs() { return &funcs_; }
    LWChannelInfo *channelInfo() { return &channelInfo_; }

    // The scene's root group, which holds every other; null parents mean it.
    LWChanGroupID root() { return id(&root_); }
    // A group for a node or an item to own.
    LWChanGroupID createGroup(LWChanGroupID parent, const char *name);
    void destroyGroup(LWChanGroupID group);
    LWEnvelopeID create(LWChanGroupID group, const char *name, int type);
    void destroy(LWEnvelopeID envelope);
    // Envelopes alive now.
    size_t count() const;

    static LWChanGroupID id(ChannelGroup *group) { return reinterpret_cast<LWChanGroupID>(group); }
    static ChannelGroup *group(LWChanGroupID id) { return reinterpret_cast<ChannelGroup *>(id); }
    static LWEnvelopeID id(Envelope *envelope) { return reinterpret_cast<LWEnvelopeID>(envelope); }
    static Envelope *envelope(LWEnvelopeID id) { return reinterpret_cast<Envelope *>(id); }
    static Envelope *envelope(LWChannelID id) { return reinterpret_cast<Envelope *>(id); }

    // The tree's lock: held while groups and envelopes come and go, and
    // through the destroy events they send.
    std::recursive_mutex &lock() { return lock_; }

private:
    void destroyLocked(Envelope *envelope);
    void destroyGroupLocked(ChannelGroup *group);

    LWEnvelopeFuncs funcs_;
    LWChannelInfo channelInfo_;
    ChannelGroup root_;
    std::list<std::unique_ptr<ChannelGroup>> groups_;
    std::list<std::unique_ptr<Envelope>> envelopes_;
    mutable std::recursive_mutex lock_;
};

// Saves and loads an envelope's keys and settings as one leaf block, for the
// envelope service and for vparms.
LWError saveEnvelope(const Envelope &envelope, const LWSaveState *save);
LWError loadEnvelope(Envelope &envelope, const LWLoadState *load);

// A double travels as two unsigned words, high first: bit for bit in both
// framings.
void splitDouble(double value, uint32_t words[2]);
double joinDouble(const uint32_t words[2]);

} // namespace hostsim

#endif
