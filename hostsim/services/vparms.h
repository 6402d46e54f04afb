// The host's variant parameters, "LWVParmFuncs 2" and the original
// "LWVParmFuncs": a value of one or three doubles, animated by envelopes of
// the envelope service when the state says so. The stand-in host has no
// textures: the texture state bit is never set and getTex gives null.
//
// A vparm id is the address of its VParm. A panel's "-env" value is such an
// id, which the panel side checks with find() before it reads the value
// (value()) or writes it (setValue()).
#ifndef MORVANE_HOSTSIM_VPARMS_H
#define MORVANE_HOSTSIM_VPARMS_H

#include "module/host/lwhost.h"

#include <mutex>
#include <set>
#include <string>

namespace hostsim {

class Envelopes;

struct VParm {
    int envType = LWVP_FLOAT; // with the vector and naming bits
    int texType = LWVPDT_NOTXTR;
    double value[3] = {};
    std::string name, plugin;
    LWChanGroupID group = nullptr;
    LWVP_EventNotifyFunc *event = nullptr;
    void *userData = nullptr;
    bool setUp = false;
    LWEnvelopeID envelopes[3] = {};

    // 3 for a vector type, else 1.
    int channels() const { return (envType & LWVPF_VECTOR) != 0 ? 3 : 1; }
    bool enveloped() const { return envelopes[0] != nullptr; }
};

class VParms {
public:
    explicit VParms(Envelopes &envelopes);
    // Frees the vparms the module left.
    ~VParms();
    VParms(const VParms &) = delete;
    VParms &operator=(const VParms &) = delete;

    LWVParmFuncs *funcs() { return &funcs_; }
    LWVParmFuncsOld *oldFuncs() { return &oldFuncs_; }

    LWVParmID create(int envType, int texType);
    void destroy(LWVParmID vparm);
    // The live vparm of an id, or null for anything else.
    VParm *find(LWVParmID vparm) const;
    static VParm &of(LWVParmID vparm) { return *reinterpret_cast<VParm *>(vparm); }
    size_t count() const;

    // The value at time, always three doubles; a scalar's is element 0.
    static void value(const VParm &vparm, double time, double out[3]);
    // What setVal does: the count of values taken, 0 while enveloped.
    static int setValue(VParm &vparm, const double in[3]);
    // Creates or destroys the envelopes to match the state bits.
    void setState(VParm &vparm, int state);
    static int state(const VParm &vparm) { return vparm.enveloped() ? LWVPSF_ENV : 0; }

    Envelopes &envelopes() { return envelopes_; }

private:
    Envelopes &envelopes_;
    LWVParmFuncs funcs_;
    LWVParmFuncsOld oldFuncs_;
    mutable std::mutex lock_;
    std::set<VParm *> live_;
};

} // namespace hostsim

#endif
