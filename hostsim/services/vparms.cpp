#include "hostsim/services/vparms.h"

#include "hostsim/services/envelopes.h"
#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"

#include <cstring>
#include <iterator>
#include <memory>

namespace hostsim {

namespace {

const char *const vparmMembers[] = {
    "create",   "destroy",  "setup",   "copy",    "load",   "save",   "getVal", "setVal",
    "getState", "setState", "editEnv", "editTex", "initMP", "getEnv", "getTex",
};
const char *const oldVParmMembers[] = {
    "create", "destroy", "setup",  "copy",        "load",    "save",
    "getVal", "setVal",  "hasEnv", "setEnvState", "editEnv",
};

VParms *service() {
    Host *host = Host::current();
    return host != nullptr ? &host->vparms() : nullptr;
}

int envelopeTypeOf(int envType) {
    switch (envType & 0xF0) {
    case LWVP_PERCENT & 0xF0:
        return LWET_PERCENT;
    case LWVP_DIST & 0xF0:
        return LWET_DISTANCE;
    case LWVP_ANGLE & 0xF0:
        return LWET_ANGLE;
    default:
        return LWET_FLOAT;
    }
}

// Default channel names are the type's name and the suffix; the facts name
// only the distance's ("Distance.X").
std::string channelName(const VParm &vparm, int channel) {
    if (vparm.channels() == 1) {
        return vparm.name.empty() ? "Value" : vparm.name;
    }
    bool color = (vparm.envType & 0xF0) >= (LWVP_COLOR & 0xF0);
    std::string suffix(1, (color ? "RGB" : "XYZ")[channel]);
    if ((vparm.envType & LWVPF_SUFFIX_ONLY) != 0) {
        return suffix;
    }
    if ((vparm.envType & LWVPF_NAME_SUFFIX) != 0) {
        return vparm.name + "." + suffix;
    }
    static const char *const typeNames[] = {"Float", "Float", "Percent", "Distance",
                                            "Angle", "Color", "Color"};
    size_t type = size_t(vparm.envType & 0xF0) >> 4;
    return std::string(type < std::size(typeNames) ? typeNames[type] : "Float") + "." + suffix;
}

void tell(VParm &vparm, int event) {
    if (vparm.event != nullptr) {
        vparm.event(reinterpret_cast<LWVParmID>(&vparm), vparm.userData, event, nullptr);
    }
}

LWVParmID vpCreate(int envType, int texType) {
    VParms *vparms = service();
    return vparms != nullptr ? vparms->create(envType, texType) : nullptr;
}

void vpDestroy(LWVParmID vparm) {
    if (VParms *vparms = service(); vparms != nullptr && vparm != nullptr) {
        vparms->destroy(vparm);
    }
}

void vpSetup(LWVParmID id, const char *name, LWChanGroupID group, LWTxtrContextID,
             LWVP_EventNotifyFunc *event, const char *plugin, void *userData) {
    if (id == nullptr) {
        return;
    }
    VParm &vparm = VParms::of(id);
    vparm.name = name != nullptr ? name : "";
    vparm.group = group;
    vparm.event = event;
    vparm.plugin = plugin != nullptr ? plugin : "";
    vparm.userData = userData;
    vparm.setUp = true;
    for (int c = 0; c < vparm.channels(); ++c) {
        if (vparm.envelopes[c] != nullptr) {
            Envelopes::envelope(vparm.envelopes[c])->name = channelName(vparm, c);
        }
    }
}

LWError vpCopy(LWVParmID to, LWVParmID from) {
    VParms *vparms = service();
    if (vparms == nullptr || to == nullptr || from == nullptr) {
        return "no vparm to copy";
    }
    VParm &target = VParms::of(to);
    const VParm &source = VParms::of(from);
    if (&target == &source) {
        return nullptr;
    }
    HostSide host;
    std::memcpy(target.value, source.value, sizeof target.value);
    vparms->setState(target, VParms::state(source));
    for (int c = 0; c < 3; ++c) {
        if (target.envelopes[c] != nullptr && source.envelopes[c] != nullptr) {
            vparms->envelopes().funcs()->copy(target.envelopes[c], source.envelopes[c]);
        }
    }
    return nullptr;
}

const LWBlockIdent vparmBlock[] = {{LWID_('V', 'P', 'R', 'M'), "VParm"}, {0, nullptr}};
const LWBlockIdent valueBlock[] = {{LWID_('V', 'P', 'V', 'L'), "Value"}, {0, nullptr}};
const uint32_t vparmFormat = 1;

LWError vpSave(LWVParmID id, const LWSaveState *save) {
    if (id == nullptr || save == nullptr) {
        return "no vparm to save";
    }
    const VParm &vparm = VParms::of(id);
    HostSide host;
    uint32_t words[9] = {vparmFormat, uint32_t(VParms::state(vparm)), uint32_t(vparm.channels())};
    for (int c = 0; c < 3; ++c) {
        splitDouble(vparm.value[c], &words[3 + 2 * c]);
    }
    save->beginBlk(save->writeData, &vparmBlock[0], 0);
    save->beginBlk(save->writeData, &valueBlock[0], 1);
    save->writeU4(save->writeData, words, int(std::size(words)));
    save->endBlk(save->writeData);
    LWError error = nullptr;
    for (int c = 0; c < vparm.channels() && vparm.enveloped() && error == nullptr; ++c) {
        error = saveEnvelope(*Envelopes::envelope(vparm.envelopes[c]), save);
    }
    save->endBlk(save->writeData);
    return error;
}

LWError vpLoad(LWVParmID id, const LWLoadState *load) {
    VParms *vparms = service();
    if (vparms == nullptr || id == nullptr || load == nullptr) {
        return "no vparm to load";
    }
    VParm &vparm = VParms::of(id);
    HostSide host;
    if (load->findBlk(load->readData, vparmBlock) != vparmBlock[0].id) {
        return "no vparm in the scene data";
    }
    LWError error = nullptr;
    uint32_t words[9];
    if (load->findBlk(load->readData, valueBlock) != valueBlock[0].id) {
        error = "the vparm has no value";
    } else {
        int read = load->readU4(load->readData, words, int(std::size(words)));
        load->endBlk(load->readData);
        if (read != int(std::size(words)) || words[0] != vparmFormat) {
            error = "the vparm's value is broken";
        }
    }
    if (error == nullptr) {
        for (int c = 0; c < 3; ++c) {
            vparm.value[c] = joinDouble(&words[3 + 2 * c]);
        }
        vparms->setState(vparm, int(words[1]));
        for (int c = 0; c < vparm.channels() && vparm.enveloped() && error == nullptr; ++c) {
            error = loadEnvelope(*Envelopes::envelope(vparm.envelopes[c]), load);
        }
    }
    load->endBlk(load->readData);
    return error;
}

// The stand-in host has no textures, so the opacity is 0 and the
// micropolygon is not read.
double vpGetVal(LWVParmID id, LWTime time, LWMicropol *, double *result) {
    if (id != nullptr && result != nullptr) {
        VParms::value(VParms::of(id), time, result);
    }
    return 0.0;
}

int vpSetVal(LWVParmID id, double *value) {
    return id != nullptr && value != nullptr ? VParms::setValue(VParms::of(id), value) : 0;
}

int vpGetState(LWVParmID id) {
    return id != nullptr ? VParms::state(VParms::of(id)) : 0;
}

void vpSetState(LWVParmID id, int state) {
    if (VParms *vparms = service(); vparms != nullptr && id != nullptr) {
        vparms->setState(VParms::of(id), state);
    }
}

// No graph or texture editor: the user closes it at once.
void vpEditEnv(LWVParmID) {}
void vpEditTex(LWVParmID) {}

// The facts give the record's size but not where its matrices are: it is
// cleared, which leaves no byte undefined.
void vpInitMP(LWMicropol *mp) {
    if (mp != nullptr) {
        std::memset(static_cast<void *>(mp), 0, LWMICROPOL_SIZE);
    }
}

void vpGetEnv(LWVParmID id, LWEnvelopeID envelopes[3]) {
    if (id == nullptr || envelopes == nullptr) {
        return;
    }
    const VParm &vparm = VParms::of(id);
    for (int c = 0; c < 3; ++c) {
        envelopes[c] = c < vparm.channels() ? vparm.envelopes[c] : nullptr;
    }
}

LWTextureID vpGetTex(LWVParmID) {
    return nullptr;
}

// The original table's shorter argument lists.
LWVParmID oldCreate(int envType) {
    return vpCreate(envType, LWVPDT_NOTXTR);
}
void oldSetup(LWVParmID id, const char *name, LWChanGroupID group) {
    vpSetup(id, name, group, nullptr, nullptr, nullptr, nullptr);
}
int oldGetVal(LWVParmID id, LWTime time, double *result) {
    if (id == nullptr || result == nullptr) {
        return 0;
    }
    const VParm &vparm = VParms::of(id);
    // Only the channels the type has: the caller may hold one double.
    double all[3];
    VParms::value(vparm, time, all);
    std::memcpy(result, all, sizeof(double) * size_t(vparm.channels()));
    return vparm.channels();
}
int oldSetVal(LWVParmID id, double *value) {
    if (id == nullptr || value == nullptr) {
        return 0;
    }
    VParm &vparm = VParms::of(id);
    double all[3] = {vparm.value[0], vparm.value[1], vparm.value[2]};
    std::memcpy(all, value, sizeof(double) * size_t(vparm.channels()));
    return VParms::setValue(vparm, all);
}
// Each member its own function, so that calls count under the table they
// came through.
void oldDestroy(LWVParmID id) {
    vpDestroy(id);
}
LWError oldCopy(LWVParmID to, LWVParmID from) {
    return vpCopy(to, from);
}
LWError oldLoad(LWVParmID id, const LWLoadState *load) {
    return vpLoad(id, load);
}
LWError oldSave(LWVParmID id, const LWSaveState *save) {
    return vpSave(id, save);
}
void oldEditEnv(LWVParmID) {}
int oldHasEnv(LWVParmID id) {
    return vpGetState(id) & LWVPSF_ENV;
}
void oldSetEnvState(LWVParmID id, int on) {
    vpSetState(id, on != 0 ? LWVPSF_ENV : 0);
}

} // namespace

const TableLayout vparmLayout = {"LWVParmFuncs", std::size(vparmMembers), 0, vparmMembers};
const TableLayout oldVParmLayout = {"LWVParmFuncs (original)", std::size(oldVParmMembers), 0,
                                    oldVParmMembers};
static_assert(sizeof(LWVParmFuncs) == std::size(vparmMembers) * 8 &&
                  sizeof(LWVParmFuncsOld) == std::size(oldVParmMembers) * 8,
              "every served table is as long as its layout");

VParms::VParms(Envelopes &envelopes) : envelopes_(envelopes) {
    armTraps(&funcs_, vparmLayout);
    serve<vpCreate>(funcs_, &LWVParmFuncs::create, vparmLayout);
    serve<vpDestroy>(funcs_, &LWVParmFuncs::destroy, vparmLayout);
    serve<vpSetup>(funcs_, &LWVParmFuncs::setup, vparmLayout);
    serve<vpCopy>(funcs_, &LWVParmFuncs::copy, vparmLayout);
    serve<vpLoad>(funcs_, &LWVParmFuncs::load, vparmLayout);
    serve<vpSave>(funcs_, &LWVParmFuncs::save, vparmLayout);
    serve<vpGetVal>(funcs_, &LWVParmFuncs::getVal, vparmLayout);
    serve<vpSetVal>(funcs_, &LWVParmFuncs::setVal, vparmLayout);
    serve<vpGetState>(funcs_, &LWVParmFuncs::getState, vparmLayout);
    serve<vpSetState>(funcs_, &LWVParmFuncs::setState, vparmLayout);
    serve<vpEditEnv>(funcs_, &LWVParmFuncs::editEnv, vparmLayout);
    serve<vpEditTex>(funcs_, &LWVParmFuncs::editTex, vparmLayout);
    serve<vpInitMP>(funcs_, &LWVParmFuncs::initMP, vparmLayout);
    serve<vpGetEnv>(funcs_, &LWVParmFuncs::getEnv, vparmLayout);
    serve<vpGetTex>(funcs_, &LWVParmFuncs::getTex, vparmLayout);

    armTraps(&oldFuncs_, oldVParmLayout);
    serve<oldCreate>(oldFuncs_, &LWVParmFuncsOld::create, oldVParmLayout);
    serve<oldDestroy>(oldFuncs_, &LWVParmFuncsOld::destroy, oldVParmLayout);
    serve<oldSetup>(oldFuncs_, &LWVParmFuncsOld::setup, oldVParmLayout);
    serve<oldCopy>(oldFuncs_, &LWVParmFuncsOld::copy, oldVParmLayout);
    serve<oldLoad>(oldFuncs_, &LWVParmFuncsOld::load, oldVParmLayout);
    serve<oldSave>(oldFuncs_, &LWVParmFuncsOld::save, oldVParmLayout);
    serve<oldGetVal>(oldFuncs_, &LWVParmFuncsOld::getVal, oldVParmLayout);
    serve<oldSetVal>(oldFuncs_, &LWVParmFuncsOld::setVal, oldVParmLayout);
    serve<oldHasEnv>(oldFuncs_, &LWVParmFuncsOld::hasEnv, oldVParmLayout);
    serve<oldSetEnvState>(oldFuncs_, &LWVParmFuncsOld::setEnvState, oldVParmLayout);
    serve<oldEditEnv>(oldFuncs_, &LWVParmFuncsOld::editEnv, oldVParmLayout);
}

VParms::~VParms() {
    for (VParm *vparm : live_) {
        delete vparm;
    }
}

LWVParmID VParms::create(int envType, int texType) {
    auto made = std::make_unique<VParm>();
    made->envType = envType;
    made->texType = texType;
    std::lock_guard<std::mutex> hold(lock_);
    VParm *vparm = made.release();
    live_.insert(vparm);
    return reinterpret_cast<LWVParmID>(vparm);
}

void VParms::destroy(LWVParmID id) {
    VParm *vparm = &of(id);
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (live_.erase(vparm) == 0) {
            return;
        }
    }
    setState(*vparm, 0);
    delete vparm;
}

VParm *VParms::find(LWVParmID id) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = live_.find(reinterpret_cast<VParm *>(id));
    return found != live_.end() ? *found : nullptr;
}

size_t VParms::count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return live_.size();
}

void VParms::value(const VParm &vparm, double time, double out[3]) {
    for (int c = 0; c < 3; ++c) {
        out[c] = vparm.value[c];
    }
    for (int c = 0; c < vparm.channels() && vparm.enveloped(); ++c) {
        out[c] = evaluateEnvelope(*Envelopes::envelope(vparm.envelopes[c]), time);
    }
}

int VParms::setValue(VParm &vparm, const double in[3]) {
    if (vparm.enveloped()) {
        return 0;
    }
    for (int c = 0; c < vparm.channels(); ++c) {
        vparm.value[c] = in[c];
    }
    return vparm.channels();
}

void VParms::setState(VParm &vparm, int state) {
    HostSide host;
    bool wanted = (state & LWVPSF_ENV) != 0;
    if (wanted == vparm.enveloped()) {
        return;
    }
    if (wanted) {
        // Each envelope starts with a key at time 0 holding the value.
        for (int c = 0; c < vparm.channels(); ++c) {
            vparm.envelopes[c] = envelopes_.create(vparm.group, channelName(vparm, c).c_str(),
                                                   envelopeTypeOf(vparm.envType));
            envelopes_.funcs()->createKey(vparm.envelopes[c], 0.0, vparm.value[c]);
        }
        tell(vparm, LWVPET_ENV_CREATE);
        return;
    }
    tell(vparm, LWVPET_ENV_DESTROY);
    for (LWEnvelopeID &envelope : vparm.envelopes) {
        if (envelope != nullptr) {
            envelopes_.destroy(envelope);
            envelope = nullptr;
        }
    }
}

} // namespace hostsim
