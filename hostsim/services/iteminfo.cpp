/*
 * Fills two function tables for plug-ins. The functions get no host argument, so those that need
 * scene data find the current host and look the ID up in its fixture at call time. Lists of items
 * are walked by firstFrom in fixture order, and object values come through objectOf, which also
 * turns away items of other types. A lookup that finds nothing ends in a null, zero or -1 answer.
 * The constructor arms each table with traps before it serves the members that have a function
 * here.
 */
#include "hostsim/services/iteminfo.h"

#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <utility>

namespace hostsim {

namespace {

// The static_assert below checks the number of names against the size of LWItemInfo, but not their
// order, so two swapped names would still compile.
const char *const itemMembers[] = {
    "first",
    "next",
    "firstChild",
    "nextChild",
    "parent",
    "target",
    "goal",
    "type",
    "name",
    "param",
    "limits",
    "getTag",
    "setTag",
    "chanGroup",
    "server",
    "serverFlags",
    "controller",
    "flags",
    "lookAhead",
    "goalStrength",
    "stiffness",
    "axisLocks",
    "maxLookSteps",
    "reliableDistance",
    "goalObjective",
    "ikfkBlending",
    "ikInitialState",
    "ikInitialStateFrame",
    "ikSoft",
    "pole",
    "sameItem",
    "sameItemBlend",
    "sameItemBlendMethod",
    "sameItemFlags",
};
const char *const objectMembers[] = {
    "filename",
    "numPoints",
    "numPolygons",
    "shadowOpts",
    "dissolve",
    "meshInfo",
    "flags",
    "fog",
    "dispMap",
    "clipMap",
    "patchLevel",
    "metaballRes",
    "boneSource",
    "morphTarget",
    "morphAmount",
    "edgeOpts",
    "edgeColor",
    "subdivOrder",
    "polygonSize",
    "excluded",
    "matteColor",
    "thickness",
    "edgeZScale",
    "shrinkEdgesNominalDistance",
    "maxDissolveDistance",
    "bumpDistance",
    "getGroupIndex",
    "dispMapOrder",
    "bumpOrder",
    "getNodeEditor",
    "nodeOrder",
    "bounds",
    "shadowoffsetdistance",
};

SceneFixture *scene() {
    Host *host = Host::current();
    return host != nullptr ? &host->scene() : nullptr;
}

// Null covers a null ID, no current host and an ID the fixture does not hold, so callers need one
// check for all three.
FixtureItem *itemOf(LWItemID id) {
    SceneFixture *fixture = id != nullptr ? scene() : nullptr;
    return fixture != nullptr ? fixture->find(id) : nullptr;
}

// The item after from (or the first, for none) that matches.
template <typename Match>
LWItemID firstFrom(const FixtureItem *from, Match match) {
    SceneFixture *fixture = scene();
    if (fixture == nullptr) {
        return nullptr;
    }
    // A null from means that the first item may already match.
    bool started = from == nullptr;
    for (FixtureItem &item : fixture->items) {
        if (started && match(item)) {
            return SceneFixture::id(item);
        }
        // Set after the match test, so that from itself is not returned: with items A, B, C and
        // from at B, only C is tested. Items are compared by address, so from must point into this
        // fixture's list.
        started = started || &item == from;
    }
    return nullptr;
}

// Bones are listed by the object that owns them (their parent).
LWItemID itemFirst(int type, LWItemID boneOwner) {
    // The owner counts for bones alone; for other types it is ignored.
    return firstFrom(nullptr, [&](const FixtureItem &item) {
        return item.type == type && (type != LWI_BONE || item.parent == boneOwner);
    });
}

LWItemID itemNext(LWItemID id) {
    const FixtureItem *from = itemOf(id);
    // A null from would make firstFrom start again at the first item, and a caller's walk might
    // not end.
    if (from == nullptr) {
        return nullptr;
    }
    // The type and owner are taken from the item itself. With bones B1 of object P, B2 of object Q
    // and B3 of P, the one after B1 is B3.
    return firstFrom(from, [&](const FixtureItem &item) {
        return item.type == from->type && (from->type != LWI_BONE || item.parent == from->parent);
    });
}

LWItemID itemFirstChild(LWItemID parent) {
    // Items without a parent hold null there, so a null parent would list them all as children.
    if (parent == nullptr) {
        return nullptr;
    }
    return firstFrom(nullptr, [&](const FixtureItem &item) { return item.parent == parent; });
}

LWItemID itemNextChild(LWItemID parent, LWItemID previous) {
    const FixtureItem *from = itemOf(previous);
    // An unknown previous ends the walk instead of restarting it. A known one marks only the place
    // to go on from; it is not checked to be a child of parent.
    if (parent == nullptr || from == nullptr) {
        return nullptr;
    }
    return firstFrom(from, [&](const FixtureItem &item) { return item.parent == parent; });
}

LWItemID itemParent(LWItemID id) {
    const FixtureItem *item = itemOf(id);
    return item != nullptr ? item->parent : nullptr;
}

LWItemID itemTarget(LWItemID id) {
    const FixtureItem *item = itemOf(id);
    return item != nullptr ? item->target : nullptr;
}

LWItemID itemGoal(LWItemID id) {
    const FixtureItem *item = itemOf(id);
    return item != nullptr ? item->goal : nullptr;
}

// An id the scene does not hold has no type: -1.
int itemType(LWItemID id) {
    const FixtureItem *item = itemOf(id);
    return item != nullptr ? item->type : -1;
}

// The text belongs to the item, so the pointer holds only while the item and its name stay
// unchanged.
const char *itemName(LWItemID id) {
    const FixtureItem *item = itemOf(id);
    return item != nullptr ? item->name.c_str() : nullptr;
}

// The time is not passed on to the fixture. An unknown ID writes a zero vector, so the caller's
// array is set whenever there is one.
void itemParam(LWItemID id, int code, LWTime, LWDVector vector) {
    if (vector == nullptr) {
        return;
    }
    const FixtureItem *item = itemOf(id);
    Vector3 value = item != nullptr ? item->param(code) : Vector3{};
    std::copy(value.begin(), value.end(), vector);
}

// No item of the fixture has limits.
unsigned int itemLimits(LWItemID, int, LWDVector min, LWDVector max) {
    // Either bound may be null. The others are zeroed, so a caller that ignores the result does
    // not read leftover values.
    for (double *bound : {min, max}) {
        if (bound != nullptr) {
            std::fill(bound, bound + 3, 0.0);
        }
    }
    return 0;
}

const char *itemGetTag(LWItemID id, int n) {
    const FixtureItem *item = itemOf(id);
    // Tags count from 1: with two tags, n = 2 reads tags[1], while 0 and 3 give null.
    if (item == nullptr || n < 1 || size_t(n) > item->tags.size()) {
        return nullptr;
    }
    return item->tags[size_t(n - 1)].c_str();
}

void itemSetTag(LWItemID id, int n, const char *tag) {
    FixtureItem *item = itemOf(id);
    if (item == nullptr || tag == nullptr) {
        return;
    }
    // Zero appends: on an item with two tags the new one becomes number 3. Other numbers replace
    // an existing tag, and those out of range change nothing, so no gaps arise.
    if (n == 0) {
        item->tags.push_back(tag);
    } else if (n >= 1 && size_t(n) <= item->tags.size()) {
        item->tags[size_t(n - 1)] = tag;
    }
}

// Makes the test and the creation in itemChanGroup one step, so that two threads asking at once do
// not create two groups for one item. One lock serves all items.
std::mutex groupLock;

LWChanGroupID itemChanGroup(LWItemID id) {
    FixtureItem *item = itemOf(id);
    if (item == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(groupLock);
    if (item->group == nullptr) {
        // The group is made at the first request, under the name the item has then, and kept for
        // later calls. Host::current() needs no null test, as itemOf found the item through it.
        item->group = Host::current()->envelopes().createGroup(nullptr, item->name.c_str());
    }
    return item->group;
}

// No plug-in servers are applied to the fixture's items.
const char *itemServer(LWItemID, const char *, int) {
    return nullptr;
}

unsigned int itemServerFlags(LWItemID, const char *, int) {
    return 0;
}

// Reports all three entries as keyframed, for unknown IDs too.
void itemController(LWItemID, int, int type[3]) {
    if (type != nullptr) {
        std::fill(type, type + 3, LWMOTCTL_KEYFRAMES);
    }
}

// An item of another type, such as a bone, gives null, so object members answer for it as for an
// unknown ID.
const ObjectFacts *objectOf(LWItemID id) {
    const FixtureItem *item = itemOf(id);
    return item != nullptr && item->type == LWI_OBJECT ? &item->object : nullptr;
}

// Object members: a value of the object's facts, or zero for an id that is
// no object of the scene.
template <auto Field>
auto fact(LWItemID id) {
    // Field is a template argument, so each use, such as fact<&O::numPoints>, is a plain function
    // of its own that can stand in a table.
    const ObjectFacts *object = objectOf(id);
    using Value = std::remove_reference_t<decltype(std::declval<const ObjectFacts &>().*Field)>;
    // Seen through a const object the member's type is const, which is removed to build the plain
    // zero or null value.
    return object != nullptr ? object->*Field : std::remove_const_t<Value>{};
}
// The same for members whose signature also takes a time, which is ignored.
template <auto Field>
double factAt(LWItemID id, LWTime) {
    return fact<Field>(id);
}
// Three-part values go out through the caller's array; an ID that is no object gives zeros.
template <auto Field>
void vectorAt(LWItemID id, LWTime, LWDVector out) {
    if (out != nullptr) {
        Vector3 value = fact<Field>(id);
        std::copy(value.begin(), value.end(), out);
    }
}

// Does not use fact, which returns a copy: the pointer would outlive that string. This one points
// into the fixture's own.
const char *objFilename(LWItemID id) {
    const ObjectFacts *object = objectOf(id);
    return object != nullptr ? object->filename.c_str() : nullptr;
}

// The stand-in host has no mesh info, textures or node editors to give.
LWMeshInfoID objMeshInfo(LWItemID, int) {
    return nullptr;
}
LWTextureID objDispMap(LWItemID) {
    return nullptr;
}
LWTextureID objClipMap(LWItemID) {
    return nullptr;
}
LWNodeEditorID objGetNodeEditor(LWItemID) {
    return nullptr;
}

// A caller may pass null for the value it does not want. For an ID that is no object, zeros are
// written.
void objPatchLevel(LWItemID id, int *display, int *render) {
    const ObjectFacts *object = objectOf(id);
    if (display != nullptr) {
        *display = object != nullptr ? object->patchDisplay : 0;
    }
    if (render != nullptr) {
        *render = object != nullptr ? object->patchRender : 0;
    }
}

void objMetaballRes(LWItemID id, double *display, double *render) {
    const ObjectFacts *object = objectOf(id);
    if (display != nullptr) {
        *display = object != nullptr ? object->metaballDisplay : 0;
    }
    if (render != nullptr) {
        *render = object != nullptr ? object->metaballRender : 0;
    }
}

int objExcluded(LWItemID id, LWItemID light) {
    const ObjectFacts *object = objectOf(id);
    if (object == nullptr) {
        return 0;
    }
    const auto &lights = object->excludedLights;
    // The light is compared by ID alone and need not be in the scene.
    return std::find(lights.begin(), lights.end(), light) != lights.end() ? 1 : 0;
}

// The last argument is ignored: the object has one thickness for all its values.
double objThickness(LWItemID id, LWTime, int) {
    return fact<&ObjectFacts::thickness>(id);
}

// An ID that is no object gets a box with both corners at the origin.
void objBounds(LWItemID id, LWDVector min, LWDVector max) {
    Vector3 low = fact<&ObjectFacts::boundsMin>(id), high = fact<&ObjectFacts::boundsMax>(id);
    if (min != nullptr) {
        std::copy(low.begin(), low.end(), min);
    }
    if (max != nullptr) {
        std::copy(high.begin(), high.end(), max);
    }
}

} // namespace

const TableLayout itemInfoLayout = {"LWItemInfo", std::size(itemMembers), 0, itemMembers};
const TableLayout objectInfoLayout = {"LWObjectInfo", std::size(objectMembers), 0, objectMembers};
// Counts 8 bytes per member: 34 names need 272 bytes and 33 need 264. A member added to a table
// without its name stops the build, as would pointers of another size.
static_assert(sizeof(LWItemInfo) == std::size(itemMembers) * 8 &&
                  sizeof(LWObjectInfo) == std::size(objectMembers) * 8,
              "every served table is as long as its layout");

ItemInfo::ItemInfo() {
    const TableLayout &il = itemInfoLayout;
    // Must come before the serve calls: traps cover the whole table and would replace functions
    // already served.
    armTraps(&items_, il);
    serve<itemFirst>(items_, &LWItemInfo::first, il);
    serve<itemNext>(items_, &LWItemInfo::next, il);
    serve<itemFirstChild>(items_, &LWItemInfo::firstChild, il);
    serve<itemNextChild>(items_, &LWItemInfo::nextChild, il);
    serve<itemParent>(items_, &LWItemInfo::parent, il);
    serve<itemTarget>(items_, &LWItemInfo::target, il);
    serve<itemGoal>(items_, &LWItemInfo::goal, il);
    serve<itemType>(items_, &LWItemInfo::type, il);
    serve<itemName>(items_, &LWItemInfo::name, il);
    serve<itemParam>(items_, &LWItemInfo::param, il);
    serve<itemLimits>(items_, &LWItemInfo::limits, il);
    serve<itemGetTag>(items_, &LWItemInfo::getTag, il);
    serve<itemSetTag>(items_, &LWItemInfo::setTag, il);
    serve<itemChanGroup>(items_, &LWItemInfo::chanGroup, il);
    serve<itemServer>(items_, &LWItemInfo::server, il);
    serve<itemServerFlags>(items_, &LWItemInfo::serverFlags, il);
    // This is member 16, counted from 0; those after it keep their traps.
    serve<itemController>(items_, &LWItemInfo::controller, il);

    const TableLayout &ol = objectInfoLayout;
    using O = ObjectFacts;
    armTraps(&objects_, ol);
    serve<objFilename>(objects_, &LWObjectInfo::filename, ol);
    serve<fact<&O::numPoints>>(objects_, &LWObjectInfo::numPoints, ol);
    serve<fact<&O::numPolygons>>(objects_, &LWObjectInfo::numPolygons, ol);
    serve<fact<&O::shadowOpts>>(objects_, &LWObjectInfo::shadowOpts, ol);
    // The wrapper follows the member's signature: factAt where it takes a time, vectorAt where it
    // fills an array, fact where the ID is all it takes.
    serve<factAt<&O::dissolve>>(objects_, &LWObjectInfo::dissolve, ol);
    serve<objMeshInfo>(objects_, &LWObjectInfo::meshInfo, ol);
    serve<fact<&O::flags>>(objects_, &LWObjectInfo::flags, ol);
    serve<factAt<&O::fog>>(objects_, &LWObjectInfo::fog, ol);
    serve<objDispMap>(objects_, &LWObjectInfo::dispMap, ol);
    serve<objClipMap>(objects_, &LWObjectInfo::clipMap, ol);
    serve<objPatchLevel>(objects_, &LWObjectInfo::patchLevel, ol);
    serve<objMetaballRes>(objects_, &LWObjectInfo::metaballRes, ol);
    serve<fact<&O::boneSource>>(objects_, &LWObjectInfo::boneSource, ol);
    serve<fact<&O::morphTarget>>(objects_, &LWObjectInfo::morphTarget, ol);
    serve<factAt<&O::morphAmount>>(objects_, &LWObjectInfo::morphAmount, ol);
    serve<fact<&O::edgeOpts>>(objects_, &LWObjectInfo::edgeOpts, ol);
    serve<vectorAt<&O::edgeColor>>(objects_, &LWObjectInfo::edgeColor, ol);
    serve<fact<&O::subdivOrder>>(objects_, &LWObjectInfo::subdivOrder, ol);
    serve<factAt<&O::polygonSize>>(objects_, &LWObjectInfo::polygonSize, ol);
    serve<objExcluded>(objects_, &LWObjectInfo::excluded, ol);
    serve<vectorAt<&O::matteColor>>(objects_, &LWObjectInfo::matteColor, ol);
    serve<objThickness>(objects_, &LWObjectInfo::thickness, ol);
    serve<factAt<&O::edgeZScale>>(objects_, &LWObjectInfo::edgeZScale, ol);
    serve<factAt<&O::shrinkEdgesNominalDistance>>(objects_,
                                                  &LWObjectInfo::shrinkEdgesNominalDistance, ol);
    serve<fact<&O::maxDissolveDistance>>(objects_, &LWObjectInfo::maxDissolveDistance, ol);
    serve<fact<&O::bumpDistance>>(objects_, &LWObjectInfo::bumpDistance, ol);
    serve<fact<&O::groupIndex>>(objects_, &LWObjectInfo::getGroupIndex, ol);
    serve<fact<&O::dispMapOrder>>(objects_, &LWObjectInfo::dispMapOrder, ol);
    serve<fact<&O::bumpOrder>>(objects_, &LWObjectInfo::bumpOrder, ol);
    serve<objGetNodeEditor>(objects_, &LWObjectInfo::getNodeEditor, ol);
    serve<fact<&O::nodeOrder>>(objects_, &LWObjectInfo::nodeOrder, ol);
    serve<objBounds>(objects_, &LWObjectInfo::bounds, ol);
    serve<fact<&O::shadowOffsetDistance>>(objects_, &LWObjectInfo::shadowoffsetdistance, ol);
}

} // namespace hostsim
