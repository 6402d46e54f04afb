// The scene that the stand-in host describes through "LW Item Info",
// "LW Object Info", "LW Scene Info" and "LW Time Info": a fixture that a test
// fills. A new one has no items, so every item lookup answers none.
#ifndef MORVANE_HOSTSIM_SCENEFIXTURE_H
#define MORVANE_HOSTSIM_SCENEFIXTURE_H

#include "module/host/lwhost.h"

#include <array>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace hostsim {

using Vector3 = std::array<double, 3>;

// What "LW Object Info" tells of an object item. Values at every time are
// the same: the fixture is not animated.
struct ObjectFacts {
    std::string filename;
    int numPoints = 0, numPolygons = 0;
    unsigned shadowOpts = 1 | 2 | 4; // self, cast, receive
    double dissolve = 0;
    unsigned flags = 0;
    double fog = 0;
    int patchDisplay = 3, patchRender = 3;
    double metaballDisplay = 0, metaballRender = 0;
    LWItemID boneSource = nullptr, morphTarget = nullptr;
    double morphAmount = 0;
    unsigned edgeOpts = 0;
    Vector3 edgeColor{}, matteColor{};
    int subdivOrder = 0;
    double polygonSize = 1;
    std::vector<LWItemID> excludedLights;
    double thickness = 0, edgeZScale = 1, shrinkEdgesNominalDistance = 0;
    double maxDissolveDistance = 0, bumpDistance = 0;
    unsigned groupIndex = 0;
    int dispMapOrder = 0, bumpOrder = 0, nodeOrder = 0;
    Vector3 boundsMin{}, boundsMax{};
    double shadowOffsetDistance = 0;
};

struct FixtureItem {
    int type = LWI_OBJECT;
    std::string name;
    LWItemID parent = nullptr, target = nullptr, goal = nullptr;
    // By LWIP_ code; one not given is the item's rest value (see param).
    std::map<int, Vector3> params;
    std::vector<std::string> tags;
    LWChanGroupID group = nullptr; // made when first asked for
    ObjectFacts object;

    // The vector parameter, the rest value (no move, no turn, unit scale,
    // axes along the world's) where params gives none.
    Vector3 param(int code) const;
};

struct SceneFixture {
    SceneFixture();
    SceneFixture(const SceneFixture &) = delete;
    SceneFixture &operator=(const SceneFixture &) = delete;

    // "LW Scene Info 7" to "11": an unsaved scene of frames 1 to 60 at 30
    // per second, 640 by 480, rendered realistically.
    LWSceneInfo info{};
    // "LW Time Info": time 0, frame 0.
    LWTimeInfo time{};

    // In the order added, each item's address its id.
    std::deque<FixtureItem> items;
    FixtureItem &addItem(int type, const std::string &name);
    FixtureItem &addObject(const std::string &name) { return addItem(LWI_OBJECT, name); }
    static LWItemID id(FixtureItem &item) { return reinterpret_cast<LWItemID>(&item); }
    // The item of an id, or null for an id the scene does not hold.
    FixtureItem *find(LWItemID id);

    // Time and frame together, at the scene's frame rate.
    void setFrame(int frame);

private:
    std::string name_ = "Untitled", empty_;
    int buffersInUse_[64] = {};
};

} // namespace hostsim

#endif
