// The services the stand-in host serves to node modules written by others:
// each served member does what the host's facts say, a row per member or
// use, and a name nothing is offered under is answered null and recorded.
#include "hostsim/drivers/noderun.h"
#include "hostsim/scene/scenestate.h"
#include "hostsim/services/host.h"
#include "tests/support/hosttraps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Row {
    const char *name;
    std::function<void(hostsim::Host &)> body;
};

// Each row on a host of its own.
void runRows(const std::vector<Row> &rows) {
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        hostsim::Host host;
        row.body(host);
    }
}

template <typename Table>
Table *service(hostsim::Host &host, const char *name) {
    return static_cast<Table *>(host.global()(name, GFUSE_TRANSIENT));
}

std::vector<double> got(const double *values, size_t n) {
    return std::vector<double>(values, values + n);
}

// A vparm saved inside a block of the module's and loaded into another.
void roundTrip(LWVParmFuncs *vp, LWVParmID from, LWVParmID to, hostsim::SceneForm form) {
    static const LWBlockIdent node[] = {{LWID_('N', 'O', 'D', 'E'), "Node"}, {0, nullptr}};
    hostsim::SceneWriter writer(form);
    writer.state()->beginBlk(writer.state()->writeData, &node[0], 0);
    EXPECT_EQ(vp->save(from, writer.state()), nullptr);
    writer.state()->endBlk(writer.state()->writeData);
    std::vector<unsigned char> bytes = writer.bytes();
    hostsim::SceneReader reader(form, bytes.data(), bytes.size());
    ASSERT_EQ(reader.state()->findBlk(reader.state()->readData, node), node[0].id);
    EXPECT_EQ(vp->load(to, reader.state()), nullptr);
    reader.state()->endBlk(reader.state()->readData);
    EXPECT_EQ(reader.error(), "");
}

TEST(HostServices, VParms) {
    runRows({
        {"both names are offered",
         [](hostsim::Host &host) {
             EXPECT_EQ(service<LWVParmFuncs>(host, "LWVParmFuncs 2"), host.vparms().funcs());
             EXPECT_EQ(service<LWVParmFuncsOld>(host, "LWVParmFuncs"), host.vparms().oldFuncs());
         }},
        {"create gives a live id, destroy frees it",
         [](hostsim::Host &host) {
             LWVParmFuncs *vp = host.vparms().funcs();
             LWVParmID id = vp->create(LWVP_FLOAT, LWVPDT_NOTXTR);
             ASSERT_NE(id, nullptr);
             EXPECT_EQ(host.vparms().find(id), &hostsim::VParms::of(id));
             EXPECT_EQ(host.vparms().count(), 1u);
             vp->destroy(id);
             EXPECT_EQ(host.vparms().find(id), nullptr);
             EXPECT_EQ(host.vparms().count(), 0u);
         }},
        {"a scalar takes one value and reads as three doubles",
         [](hostsim::Host &host) {
             LWVParmFuncs *vp = host.vparms().funcs();
             LWVParmID id = vp->create(LWVP_PERCENT, LWVPDT_NOTXTR);
             double in[3] = {0.25, 9, 9}, out[3] = {-1, -1, -1};
             EXPECT_EQ(vp->setVal(id, in), 1);
             EXPECT_EQ(vp->getVal(id, 0.0, nullptr, out), 0.0);
             EXPECT_EQ(got(out, 3), (std::vector<double>{0.25, 0, 0}));
             vp->destroy(id);
         }},
        {"a vector takes three",
         [](hostsim::Host &host) {
             LWVParmFuncs *vp = host.vparms().funcs();
             LWVParmID id = vp->create(LWVP_DIST | LWVPF_VECTOR, LWVPDT_NOTXTR);
             double in[3] = {1, 2, 3}, out[3] = {};
             EXPECT_EQ(vp->setVal(id, in), 3);
             vp->getVal(id, 5.0, nullptr, out);
             EXPECT_EQ(got(out, 3), got(in, 3));
             vp->destroy(id);
         }},
        {"enveloped, the value follows the envelopes and setVal does nothing",
         [](hostsim::Host &host) {
             LWVParmFuncs *vp = host.vparms().funcs();
             LWEnvelopeFuncs *env = host.envelopes().funcs();
             LWVParmID id = vp->create(LWVP_COLOR, LWVPDT_NOTXTR);
             double in[3] = {0.5, 0.25, 1}, out[3] = {};
             vp->setVal(id, in);
             vp->setState(id, LWVPSF_ENV);
             EXPECT_EQ(vp->getState(id), LWVPSF_ENV);
             LWEnvelopeID envelopes[3] = {};
             vp->getEnv(id, envelopes);
             for (LWEnvelopeID e : envelopes) {
                 ASSERT_NE(e, nullptr);
             }
             EXPECT_EQ(vp->setVal(id, in), 0);
             vp->getVal(id, 0.0, nullptr, out);
             EXPECT_EQ(got(out, 3), got(in, 3));
             env->createKey(envelopes[1], 1.0, 0.75);
             vp->getVal(id, 1.0, nullptr, out);
             EXPECT_EQ(out[1], 0.75);
             vp->setState(id, 0);
             EXPECT_EQ(vp->getState(id), 0);
             EXPECT_EQ(host.envelopes().count(), 0u);
             vp->destroy(id);
         }},
        {"a scalar has one envelope",
         [](hostsim::Host &host) {
             LWVParmFuncs *vp = host.vparms().funcs();
             LWVParmID id = vp->create(LWVP_ANGLE, LWVPDT_NOTXTR);
             vp->setState(id, LWVPSF_ENV);
             LWEnvelopeID envelopes[3] = {};
             vp->getEnv(id, envelopes);
             EXPECT_NE(envelopes[0], nullptr);
             EXPECT_EQ(envelopes[1], nullptr);
             EXPECT_EQ(envelopes[2], nullptr);
             EXPECT_EQ(host.envelopes().channelInfo()->channelType(
                           reinterpret_cast<LWChannelID>(envelopes[0])),
                       LWET_ANGLE);
             vp->destroy(id);
         }},
        {"channel names by the naming flags, in the setup's group",
         [](hostsim::Host &host) {
             LWVParmFuncs *vp = host.vparms().funcs();
             LWChannelInfo *ci = host.envelopes().channelInfo();
             LWChanGroupID group = host.envelopes().createGroup(nullptr, "Node");
             const struct {
                 int flags;
                 const char *x;
             } names[] = {{LWVPF_DEFAULT_NAMES, "Distance.X"},
                          {LWVPF_SUFFIX_ONLY, "X"},
                          {LWVPF_NAME_SUFFIX, "Size.X"}};
             for (const auto &naming : names) {
                 LWVParmID id = vp->create(LWVP_DIST | LWVPF_VECTOR | naming.flags, LWVPDT_NOTXTR);
                 vp->setup(id, "Size", group, nullptr, nullptr, "Plugin", nullptr);
                 vp->setState(id, LWVPSF_ENV);
                 LWEnvelopeID envelopes[3] = {};
                 vp->getEnv(id, envelopes);
                 LWChannelID x = reinterpret_cast<LWChannelID>(envelopes[0]);
                 EXPECT_STREQ(ci->channelName(x), naming.x);
                 EXPECT_EQ(ci->channelParent(x), group);
                 vp->destroy(id);
             }
         }},
        {"the setup's callback hears the envelopes come and go, with its data",
         [](hostsim::Host &host) {
             static std::vector<int> events;
             static void *data;
             events.clear();
             auto heard = [](LWVParmID, void *userData, int event, void *) {
                 events.push_back(event);
                 data = userData;
                 return 0;
             };
             LWVParmFuncs *vp = host.vparms().funcs();
             LWVParmID id = vp->create(LWVP_FLOAT, LWVPDT_NOTXTR);
             int mine = 0;
             vp->setup(id, "Gain", nullptr, nullptr, heard, "Plugin", &mine);
             vp->setState(id, LWVPSF_ENV);
             vp->setState(id, 0);
             EXPECT_EQ(events, (std::vector<int>{LWVPET_ENV_CREATE, LWVPET_ENV_DESTROY}));
             EXPECT_EQ(data, &mine);
             vp->destroy(id);
         }},
        {"no textures: the texture bit never shows and getTex is null",
         [](hostsim::Host &host) {
             LWVParmFuncs *vp = host.vparms().funcs();
             LWVParmID id = vp->create(LWVP_FLOAT, LWVPDT_SCALAR);
             vp->setState(id, LWVPSF_ENV | LWVPSF_TEX);
             EXPECT_EQ(vp->getState(id), LWVPSF_ENV);
             EXPECT_EQ(vp->getTex(id), nullptr);
             vp->editEnv(id);
             vp->editTex(id);
             vp->destroy(id);
         }},
        {"initMP clears the micropolygon record",
         [](hostsim::Host &host) {
             unsigned char record[LWMICROPOL_SIZE + 1];
             std::memset(record, 0xA5, sizeof record);
             host.vparms().funcs()->initMP(reinterpret_cast<LWMicropol *>(record));
             EXPECT_EQ(record[0], 0);
             EXPECT_EQ(record[LWMICROPOL_SIZE - 1], 0);
             EXPECT_EQ(record[LWMICROPOL_SIZE], 0xA5);
         }},
        {"copy takes the value and the envelopes' keys",
         [](hostsim::Host &host) {
             LWVParmFuncs *vp = host.vparms().funcs();
             LWVParmID from = vp->create(LWVP_FLOAT, LWVPDT_NOTXTR),
                       to = vp->create(LWVP_FLOAT, LWVPDT_NOTXTR);
             double in[3] = {0.125, 0, 0}, out[3] = {};
             vp->setVal(from, in);
             vp->setState(from, LWVPSF_ENV);
             LWEnvelopeID e[3] = {};
             vp->getEnv(from, e);
             host.envelopes().funcs()->createKey(e[0], 2.0, 4.0);
             EXPECT_EQ(vp->copy(to, from), nullptr);
             EXPECT_EQ(vp->getState(to), LWVPSF_ENV);
             vp->getVal(to, 2.0, nullptr, out);
             EXPECT_EQ(out[0], 4.0);
             vp->getVal(to, 0.0, nullptr, out);
             EXPECT_EQ(out[0], 0.125);
             vp->destroy(from);
             vp->destroy(to);
         }},
        {"save and load keep the value bit for bit, and the keys, in both framings",
         [](hostsim::Host &host) {
             LWVParmFuncs *vp = host.vparms().funcs();
             for (hostsim::SceneForm form :
                  {hostsim::SceneForm::Binary, hostsim::SceneForm::Text}) {
                 LWVParmID from = vp->create(LWVP_COLOR, LWVPDT_NOTXTR),
                           plain = vp->create(LWVP_COLOR, LWVPDT_NOTXTR),
                           to = vp->create(LWVP_COLOR, LWVPDT_NOTXTR);
                 double in[3] = {0.1, 1.0 / 3, -2e-300}, out[3] = {};
                 vp->setVal(from, in);
                 vp->setVal(plain, in);
                 vp->setState(from, LWVPSF_ENV);
                 LWEnvelopeID e[3] = {};
                 vp->getEnv(from, e);
                 host.envelopes().funcs()->createKey(e[2], 1.5, 0.7);
                 roundTrip(vp, from, to, form);
                 EXPECT_EQ(vp->getState(to), LWVPSF_ENV);
                 vp->getVal(to, 1.5, nullptr, out);
                 EXPECT_EQ(out[2], 0.7);
                 vp->getVal(to, 0.0, nullptr, out);
                 EXPECT_EQ(got(out, 3), got(in, 3));
                 roundTrip(vp, plain, to, form);
                 EXPECT_EQ(vp->getState(to), 0);
                 vp->getVal(to, 1.5, nullptr, out);
                 EXPECT_EQ(got(out, 3), got(in, 3));
                 for (LWVParmID id : {from, plain, to}) {
                     vp->destroy(id);
                 }
             }
         }},
        {"the original table: counts of channels and the envelope state",
         [](hostsim::Host &host) {
             LWVParmFuncsOld *vp = host.vparms().oldFuncs();
             LWVParmID id = vp->create(LWVP_FLOAT);
             vp->setup(id, "Gain", nullptr);
             double in = 0.5, out[3] = {-1, -1, -1};
             EXPECT_EQ(vp->setVal(id, &in), 1);
             EXPECT_EQ(vp->getVal(id, 0.0, out), 1);
             EXPECT_EQ(out[0], 0.5);
             EXPECT_EQ(out[1], -1); // a scalar's caller may hold one double
             EXPECT_EQ(vp->hasEnv(id), 0);
             vp->setEnvState(id, 1);
             EXPECT_NE(vp->hasEnv(id), 0);
             vp->destroy(id);
         }},
    });
}

// An envelope of keys (time, value), the later key's shape given.
LWEnvelopeID keyed(hostsim::Host &host, std::vector<std::pair<double, double>> keys,
                   int shape = SHAPE_LINE) {
    LWEnvelopeFuncs *env = host.envelopes().funcs();
    LWEnvelopeID e = env->create(nullptr, "Test", LWET_FLOAT);
    for (auto [time, value] : keys) {
        LWEnvKeyframeID key = env->createKey(e, time, value);
        env->keySet(e, key, LWKEY_SHAPE, &shape);
    }
    return e;
}

TEST(HostServices, Envelopes) {
    struct Curve {
        const char *name;
        std::vector<std::pair<double, double>> keys;
        int shape, post;
        double time, value;
    } curves[] = {
        {"no keys give 0", {}, SHAPE_LINE, BEH_CONSTANT, 1.0, 0.0},
        {"one key holds everywhere", {{1, 3}}, SHAPE_TCB, BEH_CONSTANT, 7.0, 3.0},
        {"linear halfway", {{0, 0}, {2, 1}}, SHAPE_LINE, BEH_CONSTANT, 1.0, 0.5},
        {"stepped holds the earlier key", {{0, 0}, {2, 1}}, SHAPE_STEP, BEH_CONSTANT, 1.9, 0.0},
        {"TCB through keys on a line stays on it",
         {{0, 0}, {1, 1}, {2, 2}},
         SHAPE_TCB,
         BEH_CONSTANT,
         0.5,
         0.5},
        {"a key's value at its time", {{0, 0}, {1, 5}, {2, 1}}, SHAPE_TCB, BEH_CONSTANT, 1.0, 5.0},
        {"after the last key: constant", {{0, 0}, {1, 1}}, SHAPE_LINE, BEH_CONSTANT, 1.25, 1.0},
        {"reset", {{0, 0.5}, {1, 1}}, SHAPE_LINE, BEH_RESET, 1.25, 0.0},
        {"repeat", {{0, 0}, {1, 1}}, SHAPE_LINE, BEH_REPEAT, 1.25, 0.25},
        {"oscillate", {{0, 0}, {1, 1}}, SHAPE_LINE, BEH_OSCILLATE, 1.25, 0.75},
        {"offset repeat", {{0, 0}, {1, 1}}, SHAPE_LINE, BEH_OFFSET, 1.25, 1.25},
        {"linear", {{0, 0}, {1, 1}}, SHAPE_LINE, BEH_LINEAR, 3.0, 3.0},
    };
    for (const Curve &curve : curves) {
        SCOPED_TRACE(curve.name);
        hostsim::Host host;
        LWEnvelopeFuncs *env = service<LWEnvelopeFuncs>(host, "Animation Envelopes");
        ASSERT_EQ(env, host.envelopes().funcs());
        LWEnvelopeID e = keyed(host, curve.keys, curve.shape);
        int post = curve.post;
        EXPECT_EQ(env->egSet(e, nullptr, LWENVTAG_POSTBEHAVE, &post), 1);
        EXPECT_NEAR(env->evaluate(e, curve.time), curve.value, 1e-12);
        EXPECT_EQ(host.envelopes().channelInfo()->channelEvaluate(reinterpret_cast<LWChannelID>(e),
                                                                  curve.time),
                  env->evaluate(e, curve.time));
        env->destroy(e);
    }
}

TEST(HostServices, EnvelopeKeysAndChannels) {
    runRows({
        {"keys in time order, found, moved and counted",
         [](hostsim::Host &host) {
             LWEnvelopeFuncs *env = host.envelopes().funcs();
             LWEnvelopeID e = keyed(host, {{2, 20}, {0, 0}, {1, 10}});
             LWEnvKeyframeID first = env->nextKey(e, nullptr);
             double time = -1, value = -1;
             env->keyGet(e, first, LWKEY_TIME, &time);
             EXPECT_EQ(time, 0.0);
             LWEnvKeyframeID second = env->nextKey(e, first);
             EXPECT_EQ(env->findKey(e, 1.0), second);
             EXPECT_EQ(env->prevKey(e, second), first);
             EXPECT_EQ(env->prevKey(e, nullptr), env->nextKey(e, second));
             EXPECT_EQ(env->findKey(e, 0.5), nullptr);
             double later = 3;
             EXPECT_EQ(env->keySet(e, first, LWKEY_TIME, &later), 1);
             EXPECT_EQ(env->prevKey(e, nullptr), first);
             env->keyGet(e, first, LWKEY_VALUE, &value);
             EXPECT_EQ(value, 0.0);
             int count = 0;
             env->egGet(e, nullptr, LWENVTAG_KEYCOUNT, &count);
             EXPECT_EQ(count, 3);
             int age = env->envAge(e);
             env->destroyKey(e, second);
             env->egGet(e, nullptr, LWENVTAG_KEYCOUNT, &count);
             EXPECT_EQ(count, 2);
             EXPECT_GT(env->envAge(e), age);
             EXPECT_EQ(env->keySet(e, first, 99, &value), 0);
             env->destroy(e);
         }},
        {"change callbacks hear key events and the destroy, until removed",
         [](hostsim::Host &host) {
             static std::vector<int> events;
             events.clear();
             auto heard = [](void *, LWEnvelopeID, int event, void *) {
                 events.push_back(event);
                 return 0;
             };
             LWEnvelopeFuncs *env = host.envelopes().funcs();
             LWEnvelopeID e = env->create(nullptr, "Watched", LWET_PERCENT);
             int data = 0, other = 0;
             env->setEnvEvent(e, heard, &data);
             LWEnvKeyframeID key = env->createKey(e, 0.0, 1.0);
             double v = 2;
             env->keySet(e, key, LWKEY_VALUE, &v);
             env->destroyKey(e, key);
             env->setEnvEvent(e, nullptr, &other); // another owner's: this one stays
             env->destroy(e);
             EXPECT_EQ(events, (std::vector<int>{LWEEVNT_KEY_INSERT, LWEEVNT_KEY_VALUE,
                                                 LWEEVNT_KEY_DELETE, LWEEVNT_DESTROY}));
         }},
        {"groups and channels as channel info walks them",
         [](hostsim::Host &host) {
             LWEnvelopeFuncs *env = host.envelopes().funcs();
             LWChannelInfo *ci = service<LWChannelInfo>(host, "Channel Info 2");
             ASSERT_EQ(ci, host.envelopes().channelInfo());
             EXPECT_EQ(service<LWChannelInfo>(host, "Channel Info"), ci);
             LWChanGroupID group = env->createGroup(nullptr, "Node");
             LWChanGroupID inner = env->createGroup(group, "Inner");
             LWEnvelopeID a = env->create(group, "A", LWET_DISTANCE);
             LWEnvelopeID b = env->create(group, "B", LWET_FLOAT);
             EXPECT_EQ(ci->nextGroup(nullptr, nullptr), group);
             EXPECT_EQ(ci->nextGroup(nullptr, group), nullptr);
             EXPECT_EQ(ci->nextGroup(group, nullptr), inner);
             EXPECT_EQ(ci->groupParent(inner), group);
             EXPECT_STREQ(ci->groupName(inner), "Inner");
             LWChannelID first = ci->nextChannel(group, nullptr);
             EXPECT_EQ(ci->channelEnvelope(first), a);
             EXPECT_STREQ(ci->channelName(first), "A");
             EXPECT_EQ(ci->channelType(first), LWET_DISTANCE);
             EXPECT_EQ(ci->channelEnvelope(ci->nextChannel(group, first)), b);
             EXPECT_EQ(ci->server(first, "ChannelHandler", 1), nullptr);
             EXPECT_EQ(ci->serverApply(first, "ChannelHandler", "Any", 0), 0);
             env->destroyGroup(group);
             EXPECT_EQ(host.envelopes().count(), 0u);
             EXPECT_EQ(ci->nextGroup(nullptr, nullptr), nullptr);
         }},
        {"copy, save and load keep keys and behaviours",
         [](hostsim::Host &host) {
             LWEnvelopeFuncs *env = host.envelopes().funcs();
             LWEnvelopeID from = keyed(host, {{0, 1}, {1.0 / 3, 0.1}}, SHAPE_TCB);
             int oscillate = BEH_OSCILLATE;
             env->egSet(from, nullptr, LWENVTAG_PREBEHAVE, &oscillate);
             for (hostsim::SceneForm form :
                  {hostsim::SceneForm::Binary, hostsim::SceneForm::Text}) {
                 hostsim::SceneWriter writer(form);
                 EXPECT_EQ(env->save(from, writer.state()), nullptr);
                 std::vector<unsigned char> bytes = writer.bytes();
                 hostsim::SceneReader reader(form, bytes.data(), bytes.size());
                 LWEnvelopeID to = env->create(nullptr, "To", LWET_FLOAT);
                 EXPECT_EQ(env->load(to, reader.state()), nullptr);
                 LWEnvelopeID copied = env->create(nullptr, "Copied", LWET_FLOAT);
                 EXPECT_EQ(env->copy(copied, from), nullptr);
                 for (double t : {-0.7, 0.2, 0.9}) {
                     EXPECT_EQ(env->evaluate(to, t), env->evaluate(from, t)) << t;
                     EXPECT_EQ(env->evaluate(copied, t), env->evaluate(from, t)) << t;
                 }
                 env->destroy(to);
                 env->destroy(copied);
             }
             env->destroy(from);
         }},
    });
}

TEST(HostServices, MultiThreading) {
    runRows({
        {"both names are offered; the original is the first four members",
         [](hostsim::Host &host) {
             EXPECT_EQ(service<LWMTUtilFuncs>(host, "MultiThreading Utilities 2"),
                       host.threads().funcs());
             EXPECT_EQ(service<LWMTUtilFuncs>(host, "MultiThreading Utilities"),
                       host.threads().funcs());
         }},
        {"a lock keeps other threads out",
         [](hostsim::Host &host) {
             LWMTUtilFuncs *mt = host.threads().funcs();
             LWMTUtilID set = mt->create();
             ASSERT_NE(set, nullptr);
             long counter = 0;
             auto work = [&] {
                 for (int i = 0; i < 20000; ++i) {
                     mt->lock(set, 130); // the same lock as 2
                     long seen = counter;
                     std::this_thread::yield();
                     counter = seen + 1;
                     mt->unlock(set, 2);
                 }
             };
             std::thread a(work), b(work);
             a.join();
             b.join();
             EXPECT_EQ(counter, 40000);
             EXPECT_EQ(mt->lock(set, 0), 1);
             EXPECT_EQ(mt->lock(set, 0), 1); // a lock its holder takes again
             mt->unlock(set, 0);
             mt->unlock(set, 0);
             mt->destroy(set);
         }},
        {"a group runs its threads, each with its index, argument and result",
         [](hostsim::Host &host) {
             static LWMTUtilFuncs *mt;
             mt = host.threads().funcs();
             LWMTGroupID group = mt->groupCreate(3);
             auto body = [](void *arg) {
                 int given = *static_cast<int *>(arg);
                 mt->threadSetData(arg);
                 if (mt->threadGetData() != arg || mt->threadGetArg() != arg ||
                     mt->threadGetGroupID(mt->threadGetID()) == nullptr) {
                     return -1;
                 }
                 return given * 100 + mt->threadGetIndex();
             };
             for (int i = 0; i < 3; ++i) {
                 int arg = 7 + i; // copied: it goes out of scope
                 EXPECT_NE(mt->groupAddThread(group, body, sizeof arg, &arg), nullptr);
             }
             int spare = 0;
             EXPECT_EQ(mt->groupAddThread(group, body, 0, &spare), nullptr);
             EXPECT_EQ(mt->groupGetThreadCount(group), 3);
             EXPECT_EQ(mt->groupRun(group), 1);
             EXPECT_EQ(mt->groupIsDone(group), 1);
             EXPECT_EQ(mt->groupWait(group, 0), 1);
             for (int i = 0; i < 3; ++i) {
                 EXPECT_EQ(mt->groupThreadResult(group, i), (7 + i) * 100 + i);
                 LWMTThreadID thread = mt->groupGetThreadID(group, i);
                 EXPECT_EQ(mt->threadGetIndexByID(thread), i);
                 EXPECT_EQ(mt->threadGetThreadCount(thread), 3);
                 EXPECT_EQ(mt->threadGetGroupID(thread), group);
             }
             mt->groupDestroy(group);
         }},
        {"an abort reaches the group's threads",
         [](hostsim::Host &host) {
             static LWMTUtilFuncs *mt;
             mt = host.threads().funcs();
             LWMTGroupID group = mt->groupCreate(1);
             static std::atomic<bool> started;
             started = false;
             mt->groupAddThread(
                 group,
                 [](void *) {
                     started = true;
                     while (mt->threadCheckAbort() == 0) {
                         std::this_thread::yield();
                     }
                     return 5;
                 },
                 0, nullptr);
             EXPECT_EQ(mt->groupBegin(group), 1);
             while (!started) {
                 std::this_thread::yield();
             }
             mt->groupAbort(group);
             mt->groupSync(group);
             EXPECT_EQ(mt->groupIsAborted(group), 1);
             EXPECT_EQ(mt->groupThreadResult(group, 0), 5);
             EXPECT_EQ(mt->threadCheckAbort(), 0); // this thread is in no group
             mt->groupDestroy(group);
         }},
        {"read locks share, a write lock turns into a read lock",
         [](hostsim::Host &host) {
             LWMTUtilFuncs *mt = host.threads().funcs();
             LWMTRWLockID lock = mt->rwlockCreate();
             mt->rwlockReadLock(lock);
             EXPECT_EQ(mt->rwlockReadLockTimeout(lock, 1), 1);
             int writable = -1; // a reader on another thread gets in
             std::thread([&] {
                 writable = mt->rwlockReadLockTimeout(lock, LWMT_FOREVER);
                 mt->rwlockReadUnlock(lock);
             }).join();
             EXPECT_EQ(writable, 1);
             for (int i = 0; i < 2; ++i) {
                 mt->rwlockReadUnlock(lock);
             }
             mt->rwlockWriteLock(lock);
             mt->rwlockWriteToReadLock(lock);
             mt->rwlockReadUnlock(lock);
             mt->rwlockWriteLock(lock);
             mt->rwlockWriteUnlock(lock);
             mt->rwlockDestroy(lock);
         }},
        {"a thread's own index, set and told",
         [](hostsim::Host &host) {
             LWMTUtilFuncs *mt = host.threads().funcs();
             std::thread([&] {
                 EXPECT_EQ(mt->threadGetIndex(), 0);
                 {
                     hostsim::EvaluatingThread told(4);
                     EXPECT_EQ(mt->threadGetIndex(), 4);
                     EXPECT_EQ(mt->threadGetIndexByID(mt->threadGetID()), 4);
                 }
                 EXPECT_EQ(mt->threadGetIndex(), 0);
                 mt->threadSetIndex(2);
                 EXPECT_EQ(mt->threadGetIndex(), 2);
             }).join();
         }},
    });
}

// A node whose output is the index threadGetIndex gives while it evaluates,
// and the sample's render thread.
namespace threadnode {
GlobalFunc *global;
LWMTUtilFuncs *mt;
NodeOutputFuncs *outputs;
NodeOutputID output;

LWInstance create(void *, void *node, LWError *) {
    output = outputs->create(static_cast<NodeID>(node), NOT_COLOR, "Color");
    return node;
}
void destroy(LWInstance) {}
void evaluate(LWInstance, LWNodalAccess *access, NodeOutputID, NodeValue value) {
    double color[3] = {double(mt->threadGetIndex()), double(access->ResourceContextIndex), 0};
    outputs->setValue(value, color);
}
int activate(int, GlobalFunc *g, void *local, void *) {
    global = g;
    mt = static_cast<LWMTUtilFuncs *>(g("MultiThreading Utilities 2", GFUSE_TRANSIENT));
    outputs = static_cast<NodeOutputFuncs *>(g("NodeOutputFuncs 3", GFUSE_TRANSIENT));
    LWNodeHandler *handler = static_cast<LWNodeHandler *>(local);
    handler->inst->create = create;
    handler->inst->destroy = destroy;
    handler->evaluate = evaluate;
    return AFUNC_OK;
}
ServerRecord record = {"NodeHandler", "ThreadIndex", activate, nullptr};
} // namespace threadnode

TEST(HostServices, EachEvaluatingThreadSeesItsOwnIndex) {
    hostsim::Host host;
    host.nodes().setRecording(false);
    hostsim::NodeServer server;
    server.name = "ThreadIndex";
    server.handler = &threadnode::record;
    hostsim::NodeType type(host, server);
    common::Failure why = type.activate();
    ASSERT_FALSE(why.has_value()) << why.value_or("");
    hostsim::Instance instance = type.create();
    ASSERT_TRUE(instance);
    const int threads = 4;
    std::vector<std::vector<hostsim::Color>> seen(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                seen[size_t(t)].push_back(instance.evaluate(hostsim::sampleAt(0, 0, 0.001, t + 1)));
            }
        });
    }
    for (std::thread &thread : pool) {
        thread.join();
    }
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t + 1));
        for (const hostsim::Color &color : seen[size_t(t)]) {
            ASSERT_EQ(color[0], t + 1);
            ASSERT_EQ(color[1], t + 1);
        }
    }
    EXPECT_EQ(hostsim::threadIndex(), 0); // told only for each evaluate
}

TEST(HostServices, ItemsAndObjects) {
    runRows({
        {"a scene without items answers none",
         [](hostsim::Host &host) {
             LWItemInfo *items = service<LWItemInfo>(host, "LW Item Info 5");
             LWObjectInfo *objects = service<LWObjectInfo>(host, "LW Object Info 7");
             ASSERT_EQ(items, host.itemInfo().itemFuncs());
             ASSERT_EQ(objects, host.itemInfo().objectFuncs());
             for (int type : {LWI_OBJECT, LWI_LIGHT, LWI_CAMERA, LWI_BONE}) {
                 EXPECT_EQ(items->first(type, LWITEM_NULL), LWITEM_NULL) << type;
             }
             int bogus = 0;
             EXPECT_EQ(items->name(&bogus), nullptr);
             EXPECT_EQ(items->type(&bogus), -1);
             EXPECT_EQ(items->next(LWITEM_NULL), LWITEM_NULL);
             EXPECT_EQ(objects->numPoints(&bogus), 0);
             EXPECT_EQ(objects->filename(&bogus), nullptr);
         }},
        {"a fixture's object, listed and described",
         [](hostsim::Host &host) {
             LWItemInfo *items = host.itemInfo().itemFuncs();
             LWObjectInfo *objects = host.itemInfo().objectFuncs();
             hostsim::FixtureItem &ball = host.scene().addObject("Ball");
             ball.object.filename = "Objects/Ball.lwo";
             ball.object.numPoints = 482;
             ball.object.numPolygons = 480;
             ball.object.boundsMin = {-1, -2, -3};
             ball.object.boundsMax = {1, 2, 3};
             ball.object.dissolve = 0.25;
             ball.params[LWIP_POSITION] = {4, 5, 6};
             hostsim::FixtureItem &light = host.scene().addItem(LWI_LIGHT, "Sun");
             ball.object.excludedLights.push_back(hostsim::SceneFixture::id(light));
             LWItemID id = items->first(LWI_OBJECT, LWITEM_NULL);
             ASSERT_EQ(id, hostsim::SceneFixture::id(ball));
             EXPECT_EQ(items->next(id), LWITEM_NULL);
             EXPECT_EQ(items->first(LWI_LIGHT, LWITEM_NULL), hostsim::SceneFixture::id(light));
             EXPECT_STREQ(items->name(id), "Ball");
             EXPECT_EQ(items->type(id), LWI_OBJECT);
             double v[3];
             items->param(id, LWIP_POSITION, 0.0, v);
             EXPECT_EQ(got(v, 3), (std::vector<double>{4, 5, 6}));
             items->param(id, LWIP_W_POSITION, 0.0, v);
             EXPECT_EQ(got(v, 3), (std::vector<double>{4, 5, 6}));
             items->param(id, LWIP_SCALING, 0.0, v);
             EXPECT_EQ(got(v, 3), (std::vector<double>{1, 1, 1}));
             EXPECT_STREQ(objects->filename(id), "Objects/Ball.lwo");
             EXPECT_EQ(objects->numPoints(id), 482);
             EXPECT_EQ(objects->numPolygons(id), 480);
             EXPECT_EQ(objects->dissolve(id, 1.0), 0.25);
             EXPECT_EQ(objects->excluded(id, hostsim::SceneFixture::id(light)), 1);
             EXPECT_EQ(objects->excluded(id, LWITEM_NULL), 0);
             double low[3], high[3];
             objects->bounds(id, low, high);
             EXPECT_EQ(got(low, 3), (std::vector<double>{-1, -2, -3}));
             EXPECT_EQ(got(high, 3), (std::vector<double>{1, 2, 3}));
             EXPECT_EQ(objects->numPoints(hostsim::SceneFixture::id(light)), 0); // no object
             EXPECT_EQ(objects->meshInfo(id, 0), nullptr);
         }},
        {"children, bones by their owner, tags and a channel group",
         [](hostsim::Host &host) {
             LWItemInfo *items = host.itemInfo().itemFuncs();
             hostsim::SceneFixture &scene = host.scene();
             LWItemID body = scene.id(scene.addObject("Body"));
             LWItemID other = scene.id(scene.addObject("Other"));
             hostsim::FixtureItem &arm = scene.addItem(LWI_BONE, "Arm");
             arm.parent = body;
             hostsim::FixtureItem &leg = scene.addItem(LWI_BONE, "Leg");
             leg.parent = body;
             hostsim::FixtureItem &tail = scene.addItem(LWI_BONE, "Tail");
             tail.parent = other;
             EXPECT_EQ(items->first(LWI_BONE, body), scene.id(arm));
             EXPECT_EQ(items->next(scene.id(arm)), scene.id(leg));
             EXPECT_EQ(items->next(scene.id(leg)), LWITEM_NULL);
             EXPECT_EQ(items->first(LWI_BONE, other), scene.id(tail));
             EXPECT_EQ(items->firstChild(body), scene.id(arm));
             EXPECT_EQ(items->nextChild(body, scene.id(arm)), scene.id(leg));
             EXPECT_EQ(items->parent(scene.id(leg)), body);
             items->setTag(body, 0, "first");
             items->setTag(body, 0, "second");
             items->setTag(body, 1, "changed");
             EXPECT_STREQ(items->getTag(body, 1), "changed");
             EXPECT_STREQ(items->getTag(body, 2), "second");
             EXPECT_EQ(items->getTag(body, 3), nullptr);
             LWChanGroupID group = items->chanGroup(body);
             ASSERT_NE(group, nullptr);
             EXPECT_EQ(items->chanGroup(body), group);
             EXPECT_STREQ(host.envelopes().channelInfo()->groupName(group), "Body");
             int controllers[3] = {-1, -1, -1};
             items->controller(body, LWIP_ROTATION, controllers);
             EXPECT_EQ(
                 std::vector<int>(controllers, controllers + 3),
                 (std::vector<int>{LWMOTCTL_KEYFRAMES, LWMOTCTL_KEYFRAMES, LWMOTCTL_KEYFRAMES}));
             EXPECT_EQ(items->server(body, "ItemMotionHandler", 1), nullptr);
         }},
    });
}

TEST(HostServices, SceneTimeMessagesAndSystemId) {
    runRows({
        {"scene info, every version's name one record",
         [](hostsim::Host &host) {
             for (const char *name : {"LW Scene Info 7", "LW Scene Info 9", "LW Scene Info 11"}) {
                 EXPECT_EQ(service<LWSceneInfo>(host, name), &host.scene().info) << name;
             }
             LWSceneInfo *info = &host.scene().info;
             EXPECT_LE(info->frameStart, info->frameEnd);
             EXPECT_GT(info->framesPerSecond, 0);
             EXPECT_GT(info->numThreads, 0);
             EXPECT_EQ(info->renderCamera(0.0), LWITEM_NULL);
             hostsim::FixtureItem &camera = host.scene().addItem(LWI_CAMERA, "Camera");
             EXPECT_EQ(info->renderCamera(0.0), hostsim::SceneFixture::id(camera));
         }},
        {"time info follows the fixture's frame",
         [](hostsim::Host &host) {
             LWTimeInfo *time = service<LWTimeInfo>(host, "LW Time Info");
             ASSERT_EQ(time, &host.scene().time);
             host.scene().info.framesPerSecond = 24;
             host.scene().setFrame(12);
             EXPECT_EQ(time->frame, 12);
             EXPECT_EQ(time->time, 0.5);
         }},
        {"messages are recorded; the user's answers",
         [](hostsim::Host &host) {
             LWMessageFuncs *msg = service<LWMessageFuncs>(host, "Info Messages 2");
             ASSERT_EQ(msg, host.messages().funcs());
             EXPECT_EQ(service<LWMessageFuncs>(host, "Info Messages"), msg);
             EXPECT_EQ(service<LWMessageFuncs>(host, "Info Messages 3"), msg);
             msg->info("Loaded", nullptr);
             msg->error("Bad", "value");
             EXPECT_EQ(msg->okCancel("Title", "Go?", nullptr), 1);
             EXPECT_EQ(msg->yesNo("T", "Go?", nullptr), 1);
             EXPECT_EQ(msg->yesNoCan("T", "Go?", nullptr), 2);
             EXPECT_EQ(msg->yesNoAll("T", "Go?", nullptr), 2);
             EXPECT_STREQ(msg->askName("T", "Name", "first"), "first");
             host.messages().accept = false;
             EXPECT_EQ(msg->okCancel("T", "Go?", nullptr), 0);
             EXPECT_EQ(msg->yesNo("T", "Go?", nullptr), 0);
             EXPECT_EQ(msg->yesNoCan("T", "Go?", nullptr), 0);
             EXPECT_EQ(msg->yesNoAll("T", "Go?", nullptr), 0);
             EXPECT_EQ(msg->askName("T", "Name", "first"), nullptr);
             std::vector<hostsim::InfoMessage> posted = host.messages().posted();
             ASSERT_EQ(posted.size(), 12u);
             EXPECT_EQ(posted[0].text(), "info: \"Loaded\"");
             EXPECT_EQ(posted[1].text(), "error: \"Bad\" \"value\"");
             EXPECT_EQ(posted[2].text(), "okCancel: [Title] \"Go?\"");
         }},
        {"System ID: the main program unless set",
         [](hostsim::Host &host) {
             uintptr_t id = reinterpret_cast<uintptr_t>(host.global()("System ID", 0));
             EXPECT_NE(id, 0u);
             EXPECT_EQ(id & LWSYS_TYPEBITS, LWSYS_LAYOUT);
             host.registry().setSystemId(LWSYS_SCREAMERNET | 3);
             id = reinterpret_cast<uintptr_t>(host.global()("System ID", 0));
             EXPECT_EQ(id & LWSYS_TYPEBITS, LWSYS_SCREAMERNET);
             EXPECT_EQ(id & LWSYS_SERIALBITS, 3u);
         }},
        {"a service not served is null and named once; a withheld one is not named",
         [](hostsim::Host &host) {
             EXPECT_EQ(host.global()("LW Nonesuch 3", 0), nullptr);
             EXPECT_EQ(host.global()("LW Nonesuch 3", 0), nullptr);
             host.registry().withhold("LW Time Info");
             EXPECT_EQ(host.global()("LW Time Info", 0), nullptr);
             EXPECT_NE(host.global()("LW Item Info 5", 0), nullptr);
             EXPECT_EQ(host.global()("LW Item Info 6", 0), nullptr);
             EXPECT_EQ(host.registry().unserved(),
                       (std::vector<std::string>{"LW Nonesuch 3", "LW Item Info 6"}));
         }},
    });
}

} // namespace
