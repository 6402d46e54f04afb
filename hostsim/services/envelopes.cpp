/*
 * Keeps envelopes and channel groups in memory and serves them through two function tables, one
 * for editing envelopes and one for walking channels. Key and channel ids are the objects' own
 * addresses, and a channel is the same object as its envelope. Functions that need the whole set
 * find it through Host::current(); the others work straight on the object behind the id. Key edits
 * keep the list in time order, which evaluateEnvelope relies on, and go through notify to raise
 * the age and call the watchers. Saving and loading share one word layout.
 */
#include "hostsim/services/envelopes.h"

#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace hostsim {

namespace {

// One name per member of LWEnvelopeFuncs. A member added to the struct needs its name here too, or
// the static_assert on the table sizes fails.
const char *const envelopeMembers[] = {
    "create",   "destroy", "createGroup", "destroyGroup", "copy",       "load",    "save",
    "evaluate", "edit",    "envAge",      "createKey",    "destroyKey", "findKey", "nextKey",
    "prevKey",  "keySet",  "keyGet",      "setEnvEvent",  "egSet",      "egGet",
};
const char *const channelInfoMembers[] = {
    "nextGroup",     "nextChannel", "groupName",       "channelName",     "groupParent",
    "channelParent", "channelType", "channelEvaluate", "channelEnvelope", "setChannelEvent",
    "server",        "serverFlags", "serverInstance",  "serverApply",     "serverRemove",
};

// Null when there is no current host; callers then answer null or do nothing.
Envelopes *service() {
    Host *host = Host::current();
    return host != nullptr ? &host->envelopes() : nullptr;
}

// A key's id is its address. std::list never moves its nodes, so an id stays good while other keys
// are inserted, erased or sorted around it.
LWEnvKeyframeID idOf(EnvelopeKey &key) {
    return reinterpret_cast<LWEnvKeyframeID>(&key);
}

// Compares addresses and never reads through the id, so an id that is not in this envelope simply
// gives end().
std::list<EnvelopeKey>::iterator findKeyIn(Envelope &envelope, LWEnvKeyframeID id) {
    return std::find_if(envelope.keys.begin(), envelope.keys.end(),
                        [&](EnvelopeKey &key) { return idOf(key) == id; });
}

// The age goes up before the callbacks run, so a callback that asks for it sees the new number.
void notify(Envelope &envelope, int event, void *data) {
    ++envelope.age;
    // A callback may remove itself.
    std::vector<Envelope::Watcher> watchers = envelope.watchers;
    // The loop runs over the copy: a watcher added by a callback is first called at the next
    // event, and one removed meanwhile is still called in this round.
    for (const Envelope::Watcher &watcher : watchers) {
        watcher.callback(watcher.data, Envelopes::id(&envelope), event, data);
    }
}

// Keeps the keys in time order after one moved.
void resort(Envelope &envelope) {
    // list::sort relinks nodes instead of copying keys, so ids survive it, and it is stable, so
    // keys with equal times keep their order.
    envelope.keys.sort([](const EnvelopeKey &a, const EnvelopeKey &b) { return a.time < b.time; });
}

// Hermite basis on u in 0..1 between values with the outgoing tangent of
// the first and the incoming tangent of the second, both per segment.
double hermite(double p0, double out0, double in1, double p1, double u) {
    // At u = 0 this gives p0 and at u = 1 it gives p1, whatever the tangents are. Halfway, at u =
    // 0.5, it is 0.5 * p0 + 0.125 * out0 + 0.5 * p1 - 0.125 * in1.
    double u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * out0 + (-2 * u3 + 3 * u2) * p1 +
           (u3 - u2) * in1;
}

// The tangents of a TCB key (Kochanek-Bartels), per segment on its side,
// scaled for unequal spacing of its neighbours.
void tcbTangents(const EnvelopeKey *before, const EnvelopeKey &key, const EnvelopeKey *after,
                 double &in, double &out) {
    double t = key.tension, c = key.continuity, b = key.bias;
    double dIn = before != nullptr ? key.value - before->value : 0;
    double dOut = after != nullptr ? after->value - key.value : 0;
    // An end key has a neighbour on one side only, so that side's difference stands in for the
    // other. With tension, continuity and bias all 0, both tangents then equal the plain
    // difference to the neighbour.
    if (before == nullptr) {
        dIn = dOut;
    }
    if (after == nullptr) {
        dOut = dIn;
    }
    in = (1 - t) * ((1 - c) * (1 + b) * dIn + (1 + c) * (1 - b) * dOut) / 2;
    out = (1 - t) * ((1 + c) * (1 + b) * dIn + (1 - c) * (1 - b) * dOut) / 2;
    // The tangents are per segment, so a key between unequal spans needs a longer one on its
    // longer side. With 1 before and 3 after, the incoming tangent is scaled by 2 * 1 / 4 = 0.5
    // and the outgoing by 2 * 3 / 4 = 1.5; equal spans leave both as they are.
    if (before != nullptr && after != nullptr) {
        double spanIn = key.time - before->time, spanOut = after->time - key.time;
        // Three keys at one time would otherwise divide by zero.
        if (spanIn + spanOut > 0) {
            in *= 2 * spanIn / (spanIn + spanOut);
            out *= 2 * spanOut / (spanIn + spanOut);
        }
    }
}

// Between two neighbouring keys, by the shape of the later one. The facts
// give no formulas: TCB is Kochanek-Bartels, Hermite takes parameters 0 and
// 1 as the incoming and outgoing tangents per segment, both Bezier shapes
// are evaluated as Hermite keys with those tangents.
double segment(const Envelope &envelope, std::list<EnvelopeKey>::const_iterator first,
               double time) {
    auto second = std::next(first);
    double span = second->time - first->time;
    // The position in the segment as a fraction: with keys at 0 and 2, time 1.5 gives 0.75. Two
    // keys at the same time give 0 and so avoid a division by zero.
    double u = span > 0 ? (time - first->time) / span : 0;
    switch (second->shape) {
    case SHAPE_STEP:
        // Holds the earlier value for the whole segment and jumps only on reaching the later key.
        return u < 1 ? first->value : second->value;
    case SHAPE_LINE:
        return first->value + (second->value - first->value) * u;
    case SHAPE_HERM:
    case SHAPE_BEZI:
    case SHAPE_BEZ2:
        return hermite(first->value, first->params[1], second->params[0], second->value, u);
    // Shapes not named above are evaluated as TCB. This needs the keys on both outer sides of the
    // segment as well, null where the segment touches an end of the list.
    default: {
        const EnvelopeKey *beforeFirst =
            first == envelope.keys.begin() ? nullptr : &*std::prev(first);
        auto afterSecond = std::next(second);
        const EnvelopeKey *next = afterSecond == envelope.keys.end() ? nullptr : &*afterSecond;
        double in0, out0, in1, out1;
        // Each call yields both tangents of one key, but the segment uses only the one leaving the
        // first key and the one entering the second.
        tcbTangents(beforeFirst, *first, &*second, in0, out0);
        tcbTangents(&*first, *second, next, in1, out1);
        (void)in0;
        (void)out1;
        return hermite(first->value, out0, in1, second->value, u);
    }
    }
}

// Finds the segment that holds time. The list must not be empty, and evaluateEnvelope calls this
// only when the first and last key differ in time, so there are at least two.
double inside(const Envelope &envelope, double time) {
    auto first = envelope.keys.begin();
    for (auto next = std::next(first); next != envelope.keys.end(); ++first, ++next) {
        // A time exactly on a key belongs to the segment that ends there, so u is 1 and a stepped
        // segment already gives the later key's value.
        if (time <= next->time) {
            return segment(envelope, first, time);
        }
    }
    // Reached when time lies past the last key, as rounding in the caller's offset may cause.
    return envelope.keys.back().value;
}

// Envelope service members.

LWEnvelopeID envCreate(LWChanGroupID group, const char *name, int type) {
    Envelopes *envelopes = service();
    return envelopes != nullptr ? envelopes->create(group, name, type) : nullptr;
}

void envDestroy(LWEnvelopeID envelope) {
    if (Envelopes *envelopes = service(); envelopes != nullptr && envelope != nullptr) {
        envelopes->destroy(envelope);
    }
}

LWChanGroupID envCreateGroup(LWChanGroupID parent, const char *name) {
    Envelopes *envelopes = service();
    return envelopes != nullptr ? envelopes->createGroup(parent, name) : nullptr;
}

void envDestroyGroup(LWChanGroupID group) {
    if (Envelopes *envelopes = service(); envelopes != nullptr && group != nullptr) {
        envelopes->destroyGroup(group);
    }
}

// Copies keys, end behaviors and visibility, but leaves the target's name, type, group and
// watchers alone. The age is raised directly, so no watcher is called. A null result means
// success.
LWError envCopy(LWEnvelopeID to, LWEnvelopeID from) {
    if (to == nullptr || from == nullptr) {
        return "no envelope to copy";
    }
    Envelope &target = *Envelopes::envelope(to);
    const Envelope &source = *Envelopes::envelope(from);
    // Copying an envelope onto itself changes nothing, not even the age.
    if (&target != &source) {
        target.keys = source.keys;
        target.preBehavior = source.preBehavior;
        target.postBehavior = source.postBehavior;
        target.visible = source.visible;
        ++target.age;
    }
    return nullptr;
}

LWError envLoad(LWEnvelopeID envelope, const LWLoadState *load) {
    if (envelope == nullptr || load == nullptr) {
        return "no envelope to load";
    }
    return loadEnvelope(*Envelopes::envelope(envelope), load);
}

LWError envSave(LWEnvelopeID envelope, const LWSaveState *save) {
    if (envelope == nullptr || save == nullptr) {
        return "no envelope to save";
    }
    return saveEnvelope(*Envelopes::envelope(envelope), save);
}

double envEvaluate(LWEnvelopeID envelope, LWTime time) {
    return envelope != nullptr ? evaluateEnvelope(*Envelopes::envelope(envelope), time) : 0.0;
}

// No graph editor: the user closes it at once, changing nothing.
int envEdit(LWChanGroupID, LWEnvelopeID, int, void *) {
    return 0;
}

// Callers can compare this number with an earlier one to learn whether the envelope changed;
// changes that call no watcher, such as envEgSet, raise it too.
int envAge(LWEnvelopeID envelope) {
    return envelope != nullptr ? Envelopes::envelope(envelope)->age : 0;
}

// Creates a key, or sets the value of the key already at that exact time, so this function never
// adds a second key at one time. The event tells the two cases apart.
LWEnvKeyframeID envCreateKey(LWEnvelopeID id, LWTime time, double value) {
    if (id == nullptr) {
        return nullptr;
    }
    Envelope &envelope = *Envelopes::envelope(id);
    // The first key not earlier than time is either the one to overwrite or the place to insert
    // before, which keeps the list sorted. With keys at 0, 1 and 2, a key at 1.5 goes in before
    // the one at 2.
    auto at = std::find_if(envelope.keys.begin(), envelope.keys.end(),
                           [&](const EnvelopeKey &key) { return key.time >= time; });
    if (at != envelope.keys.end() && at->time == time) {
        at->value = value;
        notify(envelope, LWEEVNT_KEY_VALUE, idOf(*at));
        return idOf(*at);
    }
    EnvelopeKey key;
    key.time = time;
    key.value = value;
    auto made = envelope.keys.insert(at, key);
    notify(envelope, LWEEVNT_KEY_INSERT, idOf(*made));
    return idOf(*made);
}

void envDestroyKey(LWEnvelopeID id, LWEnvKeyframeID key) {
    if (id == nullptr) {
        return;
    }
    Envelope &envelope = *Envelopes::envelope(id);
    auto at = findKeyIn(envelope, key);
    if (at != envelope.keys.end()) {
        // The watchers are told before the erase, while the id still leads to a key they can read.
        // An unknown id gets here with at == end() and causes no event.
        notify(envelope, LWEEVNT_KEY_DELETE, key);
        envelope.keys.erase(at);
    }
}

LWEnvKeyframeID envFindKey(LWEnvelopeID id, LWTime time) {
    if (id == nullptr) {
        return nullptr;
    }
    for (EnvelopeKey &key : Envelopes::envelope(id)->keys) {
        // An exact comparison: a time that differs by a rounding error finds nothing.
        if (key.time == time) {
            return idOf(key);
        }
    }
    return nullptr;
}

// A null key gives the first (next) or the last (previous).
LWEnvKeyframeID envNextKey(LWEnvelopeID id, LWEnvKeyframeID key) {
    if (id == nullptr) {
        return nullptr;
    }
    Envelope &envelope = *Envelopes::envelope(id);
    if (key == nullptr) {
        return envelope.keys.empty() ? nullptr : idOf(envelope.keys.front());
    }
    auto at = findKeyIn(envelope, key);
    // The increment runs only when the key was found, since end() must not be advanced. An unknown
    // key and the last key both give null.
    if (at == envelope.keys.end() || ++at == envelope.keys.end()) {
        return nullptr;
    }
    return idOf(*at);
}

LWEnvKeyframeID envPrevKey(LWEnvelopeID id, LWEnvKeyframeID key) {
    if (id == nullptr) {
        return nullptr;
    }
    Envelope &envelope = *Envelopes::envelope(id);
    if (key == nullptr) {
        return envelope.keys.empty() ? nullptr : idOf(envelope.keys.back());
    }
    auto at = findKeyIn(envelope, key);
    // The first key has nothing before it, and std::prev on begin() is not allowed, so it gives
    // null as an unknown key does.
    if (at == envelope.keys.end() || at == envelope.keys.begin()) {
        return nullptr;
    }
    return idOf(*std::prev(at));
}

// Maps a tag to the field it names, so that setting and getting share one list. The shape is not a
// double and is handled by the callers; any other tag without a field here gives null.
double *keyDouble(EnvelopeKey &key, int tag) {
    switch (tag) {
    case LWKEY_VALUE:
        return &key.value;
    case LWKEY_TIME:
        return &key.time;
    case LWKEY_TENSION:
        return &key.tension;
    case LWKEY_CONTINUITY:
        return &key.continuity;
    case LWKEY_BIAS:
        return &key.bias;
    case LWKEY_PARAM_0:
    case LWKEY_PARAM_1:
    case LWKEY_PARAM_2:
    case LWKEY_PARAM_3:
        // Relies on the four parameter tags being consecutive: LWKEY_PARAM_2 gives index 2.
        return &key.params[tag - LWKEY_PARAM_0];
    default:
        return nullptr;
    }
}

// Changes one field of a key and returns 1, or returns 0 without an event for a null argument, an
// unknown key or an unknown tag.
int envKeySet(LWEnvelopeID id, LWEnvKeyframeID keyId, int tag, void *value) {
    if (id == nullptr || value == nullptr) {
        return 0;
    }
    Envelope &envelope = *Envelopes::envelope(id);
    auto at = findKeyIn(envelope, keyId);
    if (at == envelope.keys.end()) {
        return 0;
    }
    // The tag decides how many bytes are read from value: the caller must point to something the
    // size of the shape field for LWKEY_SHAPE and to a double for the rest.
    if (tag == LWKEY_SHAPE) {
        std::memcpy(&at->shape, value, sizeof at->shape);
    } else if (double *field = keyDouble(*at, tag)) {
        std::memcpy(field, value, sizeof *field);
    } else {
        return 0;
    }
    // Moving a key may break the time order. It is restored before the watchers are called, so
    // they walk a sorted list, and keyId still names the moved key.
    if (tag == LWKEY_TIME) {
        resort(envelope);
    }
    notify(envelope, tag == LWKEY_TIME ? LWEEVNT_KEY_TIME : LWEEVNT_KEY_VALUE, keyId);
    return 1;
}

// The mirror of envKeySet: value must have room for the shape field or a double, according to the
// tag, and is left untouched when the result is 0.
int envKeyGet(LWEnvelopeID id, LWEnvKeyframeID keyId, int tag, void *value) {
    if (id == nullptr || value == nullptr) {
        return 0;
    }
    Envelope &envelope = *Envelopes::envelope(id);
    auto at = findKeyIn(envelope, keyId);
    if (at == envelope.keys.end()) {
        return 0;
    }
    if (tag == LWKEY_SHAPE) {
        std::memcpy(value, &at->shape, sizeof at->shape);
    } else if (double *field = keyDouble(*at, tag)) {
        std::memcpy(value, field, sizeof *field);
    } else {
        return 0;
    }
    return 1;
}

// A watcher is known by its data pointer. Setting a callback with data already registered replaces
// the old one, and a null callback only removes it.
int envSetEvent(LWEnvelopeID id, LWEnvEventFunc *callback, void *data) {
    if (id == nullptr) {
        return 0;
    }
    Envelope &envelope = *Envelopes::envelope(id);
    auto &watchers = envelope.watchers;
    watchers.erase(std::remove_if(watchers.begin(), watchers.end(),
                                  [&](const Envelope::Watcher &w) { return w.data == data; }),
                   watchers.end());
    if (callback != nullptr) {
        watchers.push_back({callback, data});
    }
    return 1;
}

// The envelope settings that can be both read and written. The key count is absent, so envEgSet
// refuses it.
int *envelopeInt(Envelope &envelope, int tag) {
    switch (tag) {
    case LWENVTAG_VISIBLE:
        return &envelope.visible;
    case LWENVTAG_PREBEHAVE:
        return &envelope.preBehavior;
    case LWENVTAG_POSTBEHAVE:
        return &envelope.postBehavior;
    default:
        return nullptr;
    }
}

int envEgSet(LWEnvelopeID id, LWChanGroupID, int tag, void *value) {
    if (id == nullptr || value == nullptr) {
        return 0;
    }
    Envelope &envelope = *Envelopes::envelope(id);
    int *field = envelopeInt(envelope, tag);
    if (field == nullptr) {
        return 0;
    }
    std::memcpy(field, value, sizeof *field);
    // Raises the age without calling the watchers, unlike a change to a key.
    ++envelope.age;
    return 1;
}

int envEgGet(LWEnvelopeID id, LWChanGroupID, int tag, void *value) {
    if (id == nullptr || value == nullptr) {
        return 0;
    }
    Envelope &envelope = *Envelopes::envelope(id);
    // The count is computed into a local so that it can be copied out the same way as a stored
    // field.
    int count = int(envelope.keys.size());
    int *field = tag == LWENVTAG_KEYCOUNT ? &count : envelopeInt(envelope, tag);
    if (field == nullptr) {
        return 0;
    }
    std::memcpy(value, field, sizeof *field);
    return 1;
}

// Channel info members.

LWChanGroupID chanNextGroup(LWChanGroupID parentId, LWChanGroupID groupId) {
    Envelopes *envelopes = service();
    if (envelopes == nullptr) {
        return nullptr;
    }
    // Keeps the list from being changed by a create or destroy on another thread during the
    // search. The mutex is recursive, so a watcher called while a destroy holds it can still come
    // through here.
    std::lock_guard<std::recursive_mutex> hold(envelopes->lock());
    ChannelGroup *parent = Envelopes::group(parentId != nullptr ? parentId : envelopes->root());
    const auto &groups = parent->groups;
    if (groupId == nullptr) {
        return groups.empty() ? nullptr : Envelopes::id(groups.front());
    }
    auto at = std::find(groups.begin(), groups.end(), Envelopes::group(groupId));
    return at == groups.end() || std::next(at) == groups.end() ? nullptr
                                                               : Envelopes::id(*std::next(at));
}

// Steps like chanNextGroup, except that a null group gives null and does not mean the root.
LWChannelID chanNextChannel(LWChanGroupID groupId, LWChannelID channel) {
    Envelopes *envelopes = service();
    if (envelopes == nullptr || groupId == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(envelopes->lock());
    const auto &channels = Envelopes::group(groupId)->channels;
    auto toChannel = [](Envelope *e) { return reinterpret_cast<LWChannelID>(e); };
    if (channel == nullptr) {
        return channels.empty() ? nullptr : toChannel(channels.front());
    }
    auto at = std::find(channels.begin(), channels.end(), Envelopes::envelope(channel));
    return at == channels.end() || std::next(at) == channels.end() ? nullptr
                                                                   : toChannel(*std::next(at));
}

// The pointer is into the group's own string, so it must not be used after the group is destroyed.
const char *chanGroupName(LWChanGroupID group) {
    return group != nullptr ? Envelopes::group(group)->name.c_str() : nullptr;
}

const char *chanChannelName(LWChannelID channel) {
    return channel != nullptr ? Envelopes::envelope(channel)->name.c_str() : nullptr;
}

// A group created without a parent reports the root here, since createGroup puts it there.
LWChanGroupID chanGroupParent(LWChanGroupID group) {
    return group != nullptr ? Envelopes::id(Envelopes::group(group)->parent) : nullptr;
}

LWChanGroupID chanChannelParent(LWChannelID channel) {
    return channel != nullptr ? Envelopes::id(Envelopes::envelope(channel)->group) : nullptr;
}

int chanChannelType(LWChannelID channel) {
    return channel != nullptr ? Envelopes::envelope(channel)->type : 0;
}

double chanChannelEvaluate(LWChannelID channel, LWTime time) {
    return channel != nullptr ? evaluateEnvelope(*Envelopes::envelope(channel), time) : 0.0;
}

// No lookup is needed: both ids are the address of the same Envelope.
LWEnvelopeID chanChannelEnvelope(LWChannelID channel) {
    return reinterpret_cast<LWEnvelopeID>(channel);
}

// Channel events are the envelope's own: the callback's first arguments
// have the same meaning.
int chanSetChannelEvent(LWChannelID channel, LWChanEventFunc *callback, void *data) {
    // Both tables share one watcher list, so a channel callback replaces an envelope callback
    // registered with the same data pointer, and the reverse.
    return envSetEvent(reinterpret_cast<LWEnvelopeID>(channel),
                       reinterpret_cast<LWEnvEventFunc *>(callback), data);
}

// The stand-in host has no channel filters: none applied, none applies.
const char *chanServer(LWChannelID, const char *, int) {
    return nullptr;
}
unsigned int chanServerFlags(LWChannelID, const char *, int) {
    return 0;
}
LWInstance chanServerInstance(LWChannelID, const char *, int) {
    return nullptr;
}
int chanServerApply(LWChannelID, const char *, const char *, int) {
    return 0;
}
void chanServerRemove(LWChannelID, const char *, const char *, LWInstance) {}

// Saving uses the first entry as the block to begin; loading passes the whole list to findBlk,
// with the zero id as its end.
const LWBlockIdent envelopeBlock[] = {{LWID_('E', 'N', 'V', 'L'), "Envelope"}, {0, nullptr}};
// The first word of the saved block. Loading refuses any other number, so a change to the word
// layout needs a new one.
const uint32_t envelopeFormat = 1;
// Words per key: time and value, shape, tension, continuity, bias and four
// parameters.
const size_t keyWords = 2 + 2 + 1 + 2 * 7;

} // namespace

const TableLayout envelopeLayout = {"LWEnvelopeFuncs", std::size(envelopeMembers), 0,
                                    envelopeMembers};
const TableLayout channelInfoLayout = {"LWChannelInfo", std::size(channelInfoMembers), 0,
                                       channelInfoMembers};
// Counts eight bytes per member, so this holds only with 64-bit pointers. It checks the length of
// the lists, not the order or spelling of the names.
static_assert(sizeof(LWEnvelopeFuncs) == std::size(envelopeMembers) * 8 &&
                  sizeof(LWChannelInfo) == std::size(channelInfoMembers) * 8,
              "every served table is as long as its layout");

// Between the first and last key the segments decide; outside them the pre or post behavior does.
// No keys gives 0.
double evaluateEnvelope(const Envelope &envelope, double time) {
    if (envelope.keys.empty()) {
        return 0.0;
    }
    const EnvelopeKey &first = envelope.keys.front(), &last = envelope.keys.back();
    double span = last.time - first.time;
    if (time >= first.time && time <= last.time) {
        // A span of 0 means a single key, or several at one time, and there is no segment to
        // evaluate.
        return span > 0 ? inside(envelope, time) : first.value;
    }
    bool before = time < first.time;
    int behavior = before ? envelope.preBehavior : envelope.postBehavior;
    const EnvelopeKey &end = before ? first : last;
    if (behavior == BEH_RESET) {
        return 0.0;
    }
    // Without a span there is neither a slope nor a cycle to go on with, so every behavior but
    // BEH_RESET holds the end value.
    if (span <= 0 || behavior == BEH_CONSTANT) {
        return end.value;
    }
    // The slope comes from the end key and its nearest neighbour, by the same formula on both
    // sides. With the last keys at time 1, value 4 and time 2, value 10, the slope is 6 and time 3
    // gives 10 + 6 * 1 = 16.
    if (behavior == BEH_LINEAR) {
        // Along the end segment's straight line.
        auto inner = before ? std::next(envelope.keys.begin()) : std::prev(envelope.keys.end(), 2);
        double slope = (end.value - inner->value) / (end.time - inner->time);
        return end.value + slope * (time - end.time);
    }
    // The other behaviors fold time back into the keyed range. With keys at 0 and 2, time 5 gives
    // 2 cycles and offset 1. Rounding down also works before the first key: time -0.5 gives -1
    // cycles and offset 1.5, never a negative offset.
    double cycles = std::floor((time - first.time) / span);
    double offset = time - first.time - cycles * span;
    // Every odd cycle runs backwards. With a span of 2, time 2.5 is cycle 1 with offset 0.5,
    // mirrored to 1.5. fabs is needed because fmod keeps the sign, so cycle -1 would give -1 and
    // be missed.
    if (behavior == BEH_OSCILLATE && std::fmod(std::fabs(cycles), 2.0) == 1.0) {
        offset = span - offset;
    }
    double value = inside(envelope, first.time + offset);
    if (behavior == BEH_OFFSET) {
        // Each cycle starts where the one before it ended. With values running from 0 to 10, cycle
        // 2 adds 20 and cycle -1 subtracts 10.
        value += cycles * (last.value - first.value);
    }
    return value;
}

// Splits the bit pattern, high word first, so the value comes back exactly. 1.0 is
// 0x3FF0000000000000 and becomes 0x3FF00000 and 0. joinDouble must use the same order.
void splitDouble(double value, uint32_t words[2]) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    words[0] = uint32_t(bits >> 32);
    words[1] = uint32_t(bits);
}

double joinDouble(const uint32_t words[2]) {
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    uint64_t bits = (uint64_t(words[0]) << 32) | words[1];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Writes one block: five head words (format, pre and post behavior, visibility, key count), then
// 19 words per key, so two keys make 5 + 2 * 19 = 43. Name, type and watchers are not saved.
LWError saveEnvelope(const Envelope &envelope, const LWSaveState *save) {
    HostSide host;
    std::vector<uint32_t> words = {envelopeFormat, uint32_t(envelope.preBehavior),
                                   uint32_t(envelope.postBehavior), uint32_t(envelope.visible),
                                   uint32_t(envelope.keys.size())};
    for (const EnvelopeKey &key : envelope.keys) {
        const double values[] = {key.time,       key.value,     key.tension,
                                 key.continuity, key.bias,      key.params[0],
                                 key.params[1],  key.params[2], key.params[3]};
        for (size_t i = 0; i < std::size(values); ++i) {
            uint32_t pair[2];
            splitDouble(values[i], pair);
            words.insert(words.end(), pair, pair + 2);
            // The shape follows the value, as word 4 of the key, and loadEnvelope must pick it up
            // at the same place.
            if (i == 1) {
                words.push_back(uint32_t(key.shape));
            }
        }
    }
    save->beginBlk(save->writeData, &envelopeBlock[0], 1);
    save->writeU4(save->writeData, words.data(), int(words.size()));
    save->endBlk(save->writeData);
    return nullptr;
}

// Replaces the envelope's keys and settings with those of the next saved block. They are read into
// locals first, so the envelope is unchanged whenever an error is returned.
LWError loadEnvelope(Envelope &envelope, const LWLoadState *load) {
    HostSide host;
    // Returns without endBlk, since no block was entered. Every later error falls through to the
    // endBlk at the end.
    if (load->findBlk(load->readData, envelopeBlock) != envelopeBlock[0].id) {
        return "no envelope in the scene data";
    }
    uint32_t head[5];
    LWError error = nullptr;
    // The count is checked first: after a short read, head may not be filled and must not be
    // looked at.
    if (load->readU4(load->readData, head, 5) != 5 || head[0] != envelopeFormat) {
        error = "the envelope's data is broken";
    } else {
        std::list<EnvelopeKey> keys;
        for (uint32_t k = 0; k < head[4] && error == nullptr; ++k) {
            uint32_t words[keyWords];
            // A key count larger than the data ends here at the first incomplete key.
            if (load->readU4(load->readData, words, int(keyWords)) != int(keyWords)) {
                error = "the envelope's keys are cut short";
                break;
            }
            EnvelopeKey key;
            double *fields[] = {&key.time,       &key.value,     &key.tension,
                                &key.continuity, &key.bias,      &key.params[0],
                                &key.params[1],  &key.params[2], &key.params[3]};
            size_t at = 0;
            for (size_t i = 0; i < std::size(fields); ++i) {
                *fields[i] = joinDouble(&words[at]);
                // Traces the saved layout: time at word 0, value at 2, shape at 4, tension at 5,
                // and so on to the last parameter at 17 and 18, which uses up all 19.
                at += 2;
                if (i == 1) {
                    key.shape = int(words[at++]);
                }
            }
            keys.push_back(key);
        }
        if (error == nullptr) {
            envelope.preBehavior = int(head[1]);
            envelope.postBehavior = int(head[2]);
            envelope.visible = int(head[3]);
            envelope.keys = std::move(keys);
            // Key creation and evaluation depend on time order, so it is set up here whatever
            // order the block had. The new list brings new nodes, so key ids taken before the load
            // must not be used again.
            resort(envelope);
            ++envelope.age;
        }
    }
    load->endBlk(load->readData);
    return error;
}

// The root group is a member and is not in groups_, so it exists as long as the service does. Each
// table is armed with its layout before its members are set, and every name in the two member
// lists has its serve call here.
Envelopes::Envelopes() {
    root_.name = "Scene";
    armTraps(&funcs_, envelopeLayout);
    serve<envCreate>(funcs_, &LWEnvelopeFuncs::create, envelopeLayout);
    serve<envDestroy>(funcs_, &LWEnvelopeFuncs::destroy, envelopeLayout);
    serve<envCreateGroup>(funcs_, &LWEnvelopeFuncs::createGroup, envelopeLayout);
    serve<envDestroyGroup>(funcs_, &LWEnvelopeFuncs::destroyGroup, envelopeLayout);
    serve<envCopy>(funcs_, &LWEnvelopeFuncs::copy, envelopeLayout);
    serve<envLoad>(funcs_, &LWEnvelopeFuncs::load, envelopeLayout);
    serve<envSave>(funcs_, &LWEnvelopeFuncs::save, envelopeLayout);
    serve<envEvaluate>(funcs_, &LWEnvelopeFuncs::evaluate, envelopeLayout);
    serve<envEdit>(funcs_, &LWEnvelopeFuncs::edit, envelopeLayout);
    serve<envAge>(funcs_, &LWEnvelopeFuncs::envAge, envelopeLayout);
    serve<envCreateKey>(funcs_, &LWEnvelopeFuncs::createKey, envelopeLayout);
    serve<envDestroyKey>(funcs_, &LWEnvelopeFuncs::destroyKey, envelopeLayout);
    serve<envFindKey>(funcs_, &LWEnvelopeFuncs::findKey, envelopeLayout);
    serve<envNextKey>(funcs_, &LWEnvelopeFuncs::nextKey, envelopeLayout);
    serve<envPrevKey>(funcs_, &LWEnvelopeFuncs::prevKey, envelopeLayout);
    serve<envKeySet>(funcs_, &LWEnvelopeFuncs::keySet, envelopeLayout);
    serve<envKeyGet>(funcs_, &LWEnvelopeFuncs::keyGet, envelopeLayout);
    serve<envSetEvent>(funcs_, &LWEnvelopeFuncs::setEnvEvent, envelopeLayout);
    serve<envEgSet>(funcs_, &LWEnvelopeFuncs::egSet, envelopeLayout);
    serve<envEgGet>(funcs_, &LWEnvelopeFuncs::egGet, envelopeLayout);

    armTraps(&channelInfo_, channelInfoLayout);
    serve<chanNextGroup>(channelInfo_, &LWChannelInfo::nextGroup, channelInfoLayout);
    serve<chanNextChannel>(channelInfo_, &LWChannelInfo::nextChannel, channelInfoLayout);
    serve<chanGroupName>(channelInfo_, &LWChannelInfo::groupName, channelInfoLayout);
    serve<chanChannelName>(channelInfo_, &LWChannelInfo::channelName, channelInfoLayout);
    serve<chanGroupParent>(channelInfo_, &LWChannelInfo::groupParent, channelInfoLayout);
    serve<chanChannelParent>(channelInfo_, &LWChannelInfo::channelParent, channelInfoLayout);
    serve<chanChannelType>(channelInfo_, &LWChannelInfo::channelType, channelInfoLayout);
    serve<chanChannelEvaluate>(channelInfo_, &LWChannelInfo::channelEvaluate, channelInfoLayout);
    serve<chanChannelEnvelope>(channelInfo_, &LWChannelInfo::channelEnvelope, channelInfoLayout);
    serve<chanSetChannelEvent>(channelInfo_, &LWChannelInfo::setChannelEvent, channelInfoLayout);
    serve<chanServer>(channelInfo_, &LWChannelInfo::server, channelInfoLayout);
    serve<chanServerFlags>(channelInfo_, &LWChannelInfo::serverFlags, channelInfoLayout);
    serve<chanServerInstance>(channelInfo_, &LWChannelInfo::serverInstance, channelInfoLayout);
    serve<chanServerApply>(channelInfo_, &LWChannelInfo::serverApply, channelInfoLayout);
    serve<chanServerRemove>(channelInfo_, &LWChannelInfo::serverRemove, channelInfoLayout);
}

// groups_ owns the group, while the parent's list holds a plain pointer to it. A null parent puts
// it under the root, and a null name becomes empty.
LWChanGroupID Envelopes::createGroup(LWChanGroupID parent, const char *name) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    groups_.push_back(std::make_unique<ChannelGroup>());
    ChannelGroup *made = groups_.back().get();
    made->parent = parent != nullptr ? group(parent) : &root_;
    made->name = name != nullptr ? name : "";
    made->parent->groups.push_back(made);
    return id(made);
}

// Destroys a group with all it contains, deepest first. The caller must hold lock_ and must not
// pass the root, which has no owner entry in groups_.
void Envelopes::destroyGroupLocked(ChannelGroup *doomed) {
    // Each call takes its group out of this list, so the loop asks for back() again every time
    // instead of holding an iterator that the removal would spoil.
    while (!doomed->groups.empty()) {
        destroyGroupLocked(doomed->groups.back());
    }
    while (!doomed->channels.empty()) {
        destroyLocked(doomed->channels.back());
    }
    auto &siblings = doomed->parent->groups;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), doomed), siblings.end());
    // Frees the group, so it comes last: the parent is reached through doomed just above.
    groups_.remove_if([&](const std::unique_ptr<ChannelGroup> &g) { return g.get() == doomed; });
}

void Envelopes::destroyGroup(LWChanGroupID doomed) {
    // A request to destroy the root is ignored, and its contents stay too.
    if (group(doomed) == &root_) {
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    destroyGroupLocked(group(doomed));
}

// envelopes_ owns the new envelope and its group's channel list points to it, which is how the
// channel table comes to see it. A null group means the root.
LWEnvelopeID Envelopes::create(LWChanGroupID in, const char *name, int type) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    envelopes_.push_back(std::make_unique<Envelope>());
    Envelope *made = envelopes_.back().get();
    made->group = in != nullptr ? group(in) : &root_;
    made->name = name != nullptr ? name : "";
    made->type = type;
    made->group->channels.push_back(made);
    return id(made);
}

void Envelopes::destroyLocked(Envelope *doomed) {
    // The watchers hear of it first, while the envelope is still whole and listed in its group, so
    // they can read it one last time. The caller holds lock_; as it is recursive, they can call
    // locked functions on this thread.
    notify(*doomed, LWEEVNT_DESTROY, nullptr);
    auto &channels = doomed->group->channels;
    channels.erase(std::remove(channels.begin(), channels.end(), doomed), channels.end());
    // Frees the envelope, so the pointer in its group's list must be gone by now.
    envelopes_.remove_if([&](const std::unique_ptr<Envelope> &e) { return e.get() == doomed; });
}

void Envelopes::destroy(LWEnvelopeID doomed) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    destroyLocked(envelope(doomed));
}

// Counts the envelopes in all groups; the groups themselves are not counted.
size_t Envelopes::count() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return envelopes_.size();
}

} // namespace hostsim
