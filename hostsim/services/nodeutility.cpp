// The host publishes what each utility computes but no formula for any. The
// blend modes take the formulas image editors use for the modes of those
// names; the projections put the unit texture square (or a turn of the
// sphere and cylinder) about the origin, as the host's texture space is.
#include "hostsim/services/nodeutility.h"

#include "hostsim/services/hostcalls.h"
#include "hostsim/services/nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace hostsim {

namespace {

constexpr double pi = 3.14159265358979323846;

// One channel of a blend mode: what the mode makes of background b and
// foreground f before alpha mixes it in. Dodge and burn are those of the
// W3C compositing rules (image editors agree), bounded at 0 and 1.
double blendChannel(int mode, double b, double f) {
    switch (mode) {
    case NBM_ADDITIVE:
        return b + f;
    case NBM_SUBTRACTIVE:
        return b - f;
    case NBM_MULTIPLY:
        return b * f;
    case NBM_SCREEN:
        return 1.0 - (1.0 - b) * (1.0 - f);
    case NBM_DARKEN:
        return std::min(b, f);
    case NBM_LIGHTEN:
        return std::max(b, f);
    case NBM_DIFFERENCE:
        return std::fabs(b - f);
    case NBM_NEGATIVE: // "negation": the difference from white
        return 1.0 - std::fabs(1.0 - b - f);
    case NBM_COLORDODGE:
        if (b <= 0.0) {
            return 0.0;
        }
        return f >= 1.0 ? 1.0 : std::min(1.0, b / (1.0 - f));
    case NBM_COLORBURN:
        if (b >= 1.0) {
            return 1.0;
        }
        return f <= 0.0 ? 0.0 : 1.0 - std::min(1.0, (1.0 - b) / f);
    default: // NBM_NORMAL
        return f;
    }
}

// result = background mixed with the mode's colour by alpha, held to 0..1;
// the colours are not bounded, as a renderer's are not.
// The channel modes take one channel of the foreground and keep the
// background's others; a mode the host does not publish blends nothing.
void blend(LWDVector result, LWDVector background, LWDVector foreground, double alpha, int mode) {
    if (result == nullptr || background == nullptr || foreground == nullptr) {
        return;
    }
    const double a = std::clamp(alpha, 0.0, 1.0);
    double out[3];
    for (int i = 0; i < 3; ++i) {
        const double b = background[i], f = foreground[i];
        double mixed;
        if (mode >= NBM_RED && mode <= NBM_BLUE) {
            mixed = i == mode - NBM_RED ? f : b;
        } else if (mode >= NBM_NORMAL && mode < NBM_RED) {
            mixed = blendChannel(mode, b, f);
        } else {
            mixed = b;
        }
        out[i] = b + a * (mixed - b);
    }
    std::memcpy(result, out, sizeof out); // result may be either input
}

// Scale and position that fit the texture to the object: its box's size and
// centre.
void nodeAutosize(NodeID id, LWDVector scale, LWDVector position) {
    if (id == nullptr) {
        return;
    }
    const NodeServices::Bounds &box = NodeServices::nodeOf(id).services->bounds();
    for (int i = 0; i < 3; ++i) {
        if (scale != nullptr) {
            scale[i] = box[size_t(2 * i + 1)] - box[size_t(2 * i)];
        }
        if (position != nullptr) {
            position[i] = (box[size_t(2 * i)] + box[size_t(2 * i + 1)]) / 2.0;
        }
    }
}

void put(double *u, double *v, double uValue, double vValue) {
    if (u != nullptr) {
        *u = uValue;
    }
    if (v != nullptr) {
        *v = vValue;
    }
}

// Seen from the positive end of the axis, v up: Z looks at x right, y up; X
// at -z right, y up; Y (from above) at x right, -z up. Another axis maps to 0.
void planarMapping(LWDVector p, int axis, double *u, double *v) {
    if (p == nullptr || axis < 0 || axis > 2) {
        put(u, v, 0.0, 0.0);
    } else if (axis == 0) {
        put(u, v, 0.5 - p[2], 0.5 + p[1]);
    } else if (axis == 1) {
        put(u, v, 0.5 + p[0], 0.5 - p[2]);
    } else {
        put(u, v, 0.5 + p[0], 0.5 + p[1]);
    }
}

// The longitude about the axis, as a turn in (0, 1]: from the next axis (in
// X, Y, Z order, wrapping) towards the one after it, 0.5 along the next axis.
double turnAbout(const double *p, int axis) {
    return 0.5 + std::atan2(p[(axis + 2) % 3], p[(axis + 1) % 3]) / (2.0 * pi);
}

// u the turn about the axis, v the latitude from 0 (down the axis) to 1.
void sphericalMapping(LWDVector p, int axis, double *u, double *v) {
    if (p == nullptr || axis < 0 || axis > 2) {
        put(u, v, 0.0, 0.0);
        return;
    }
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (r == 0.0) {
        put(u, v, 0.5, 0.5);
        return;
    }
    put(u, v, turnAbout(p, axis), 0.5 + std::asin(p[axis] / r) / pi);
}

// u the turn about the axis, v the height along it about the middle.
void cylindricalMapping(LWDVector p, int axis, double *u, double *v) {
    if (p == nullptr || axis < 0 || axis > 2) {
        put(u, v, 0.0, 0.0);
        return;
    }
    put(u, v, turnAbout(p, axis), 0.5 + p[axis]);
}

// The caller picks the axis the normal runs along; the face is planar.
void cubicMapping(LWDVector p, int axis, double *u, double *v) {
    planarMapping(p, axis, u, v);
}

// The camera matrix takes (x, y, z, 1) to (x', y', z', w), rows first; the
// frame spans -1..1 in x'/w and y'/w, and v is scaled by the pixel aspect.
// A spot behind the camera maps to 0.
void frontMapping(LWDVector p, double pixelAspect, double *u, double *v, double m[4][4]) {
    if (p == nullptr || m == nullptr) {
        put(u, v, 0.0, 0.0);
        return;
    }
    double clip[4];
    for (int row = 0; row < 4; ++row) {
        clip[row] = m[row][0] * p[0] + m[row][1] * p[1] + m[row][2] * p[2] + m[row][3];
    }
    if (clip[3] <= 0.0) {
        put(u, v, 0.0, 0.0);
        return;
    }
    put(u, v, 0.5 + 0.5 * clip[0] / clip[3], 0.5 + 0.5 * pixelAspect * clip[1] / clip[3]);
}

// The direction's heading about +y, less the seam angle, as a turn in
// [0, 1) from +z towards +x; v its pitch from 0 (down) to 1 (up).
void reflectionMapping(double seamAngle, LWDVector d, double *u, double *v) {
    if (d == nullptr) {
        put(u, v, 0.0, 0.0);
        return;
    }
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (r == 0.0) {
        put(u, v, 0.5, 0.5);
        return;
    }
    double turn = (std::atan2(d[0], d[2]) - seamAngle) / (2.0 * pi);
    turn -= std::floor(turn);
    put(u, v, turn, 0.5 + std::asin(d[1] / r) / pi);
}

struct UVMaps {
    std::mutex lock;
    std::vector<std::pair<std::string, UVMapFunction>> maps;
};
UVMaps &uvMaps() {
    static UVMaps maps;
    return maps;
}

// Looked up by comparing texts, so that a sample allocates nothing.
int uvMapping(const char *name, LWNodalAccess *access, double *u, double *v) {
    put(u, v, 0.0, 0.0);
    if (name == nullptr || access == nullptr) {
        return 0;
    }
    UVMaps &all = uvMaps();
    std::lock_guard<std::mutex> hold(all.lock);
    for (const auto &map : all.maps) {
        if (std::strcmp(map.first.c_str(), name) == 0) {
            const std::pair<double, double> uv = map.second(*access);
            put(u, v, uv.first, uv.second);
            return 1;
        }
    }
    return 0;
}

// The stand-in's scene has one camera, whatever the item: at the origin,
// looking along +z, still in time, seeing 90 degrees across.
void buildCameraMatrix(LWTime, LWItemID, double m[4][4]) {
    if (m == nullptr) {
        return;
    }
    static const double camera[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
    std::memcpy(m, camera, sizeof camera);
}

} // namespace

void serveUtilityFuncs(NodeUtilityFuncs &table) {
    const TableLayout &layout = nodeUtilityLayout;
    serve<blend>(table, &NodeUtilityFuncs::Blend, layout);
    serve<nodeAutosize>(table, &NodeUtilityFuncs::NodeAutosize, layout);
    serve<planarMapping>(table, &NodeUtilityFuncs::PlanarMapping, layout);
    serve<sphericalMapping>(table, &NodeUtilityFuncs::SphericalMapping, layout);
    serve<cylindricalMapping>(table, &NodeUtilityFuncs::CylindricalMapping, layout);
    serve<cubicMapping>(table, &NodeUtilityFuncs::CubicMapping, layout);
    serve<frontMapping>(table, &NodeUtilityFuncs::FrontMapping, layout);
    serve<reflectionMapping>(table, &NodeUtilityFuncs::ReflectionMapping, layout);
    serve<uvMapping>(table, &NodeUtilityFuncs::UVMapping, layout);
    serve<buildCameraMatrix>(table, &NodeUtilityFuncs::BuildCameraMatrix, layout);
}

void setUVMap(const std::string &name, UVMapFunction map) {
    UVMaps &all = uvMaps();
    std::lock_guard<std::mutex> hold(all.lock);
    for (auto &entry : all.maps) {
        if (entry.first == name) {
            entry.second = std::move(map);
            return;
        }
    }
    all.maps.emplace_back(name, std::move(map));
}

void clearUVMaps() {
    UVMaps &all = uvMaps();
    std::lock_guard<std::mutex> hold(all.lock);
    all.maps.clear();
}

} // namespace hostsim
