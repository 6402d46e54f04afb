/*
 * Looks up host services by name and fills a caller's table with the pointers. Three service names
 * depend on the host's build, so the build number is worked out first and then matched against
 * small name tables. An entry is requested only while it is null, so a repeated call keeps what it
 * has and asks for the rest. The image list differs: it is requested on every call and handed
 * back, not stored here.
 */
#include "services.h"

#include <stddef.h>

HostServices hostServices;

namespace {

// A name applies from its first build up to the next row's first build.
struct NameByBuild {
    unsigned firstBuild;
    const char *name;
};

const NameByBuild nodeInputNames[] = {
    {0, "NodeInputFuncs"},
    {1447, "NodeInputFuncs 2"},
    {2238, "NodeInputFuncs 3"},
    {2526, "NodeInputFuncs 4"},
};

const NameByBuild nodeOutputNames[] = {
    {0, "NodeOutputFuncs"},
    {2238, "NodeOutputFuncs 2"},
    {2723, "NodeOutputFuncs 3"},
};

const NameByBuild imageListNames[] = {
    {0, "LW Image List 3"},
    {600, "LW Image List 4"},
    {1165, "LW Image List 5"},
    {1539, "LW Image List 6"},
};

// Rows must be in ascending build order starting at 0, because the last matching row wins. Build
// 2300 passes the rows for 0, 1447 and 2238 but not 2526, which gives "NodeInputFuncs 3".
template <size_t N>
const char *nameFor(const NameByBuild (&table)[N], unsigned build) {
    const char *name = table[0].name;
    for (const NameByBuild &row : table) {
        if (build >= row.firstBuild) {
            name = row.name;
        }
    }
    return name;
}

void *lookup(GlobalFunc *global, const char *name) {
    return global(name, GFUSE_TRANSIENT);
}

// Fills an empty entry from the host; false when the host lacks the service.
template <typename T>
bool acquire(T *&entry, GlobalFunc *global, const char *name) {
    if (entry == nullptr) {
        entry = static_cast<T *>(lookup(global, name));
    }
    return entry != nullptr;
}

// "Instance Update" is a function, not a table.
bool acquire(LWInstUpdate *&entry, GlobalFunc *global, const char *name) {
    if (entry == nullptr) {
        entry = reinterpret_cast<LWInstUpdate *>(lookup(global, name));
    }
    return entry != nullptr;
}

// The returned pointer is read as a number and never dereferenced: 0x9C41 masks to 0x9C40 and
// shifts to 0x9C4, build 2500. Null yields build 0, which selects the first row of each name
// table.
unsigned buildFromProductInfo(void *productInfo) {
    return static_cast<unsigned>((reinterpret_cast<uintptr_t>(productInfo) & 0xFFF0u) >> 4);
}

} // namespace

const char *nodeInputFuncsName(unsigned build) {
    return nameFor(nodeInputNames, build);
}
const char *nodeOutputFuncsName(unsigned build) {
    return nameFor(nodeOutputNames, build);
}
const char *imageListName(unsigned build) {
    return nameFor(imageListNames, build);
}

unsigned hostBuild(GlobalFunc *global) {
    return buildFromProductInfo(lookup(global, "Product Info"));
}

bool acquireNodeServices(HostServices &table, GlobalFunc *global) {
    void *productInfo = lookup(global, "Product Info");
    // Entries filled before a failure stay in the table, so a false result can leave it partly
    // filled.
    if (!acquire(table.nodeFuncs, global, "NodeFuncs") ||
        !acquire(table.nodeUtilityFuncs, global, "NodeUtilityFuncs")) {
        return false;
    }
    unsigned build = buildFromProductInfo(productInfo);
    return acquire(table.nodeInputFuncs, global, nodeInputFuncsName(build)) &&
           acquire(table.nodeOutputFuncs, global, nodeOutputFuncsName(build));
}

bool acquirePanelServices(HostServices &table, GlobalFunc *global) {
    return acquire(table.xpanelFuncs, global, "LWXPanel") &&
           acquire(table.instUpdate, global, "Instance Update");
}

LWImageList *acquireImageList(GlobalFunc *global, unsigned build) {
    return static_cast<LWImageList *>(lookup(global, imageListName(build)));
}
