// The host's "LW Item Info 5" and "LW Object Info 7", answered from the
// host's scene fixture. Members 17 to 33 of the item table (motion and IK
// settings), whose argument lists the facts do not give, stay traps.
#ifndef MORVANE_HOSTSIM_ITEMINFO_H
#define MORVANE_HOSTSIM_ITEMINFO_H

#include "module/host/lwhost.h"

namespace hostsim {

class ItemInfo {
public:
    ItemInfo();
    ItemInfo(const ItemInfo &) = delete;
    ItemInfo &operator=(const ItemInfo &) = delete;

    LWItemInfo *itemFuncs() { return &items_; }
    LWObjectInfo *objectFuncs() { return &objects_; }

private:
    LWItemInfo items_;
    LWObjectInfo objects_;
};

} // namespace hostsim

#endif
