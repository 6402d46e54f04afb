// Test set-up shared by the image-ramp tests.
#ifndef MORVANE_TESTS_IMAGERAMP_SETUP_H
#define MORVANE_TESTS_IMAGERAMP_SETUP_H

#include "hostsim/host.h"
#include "imageramp/imagechoice.h"
#include "module/services.h"

#include <gtest/gtest.h>

// Leaves the module's service table as the image-ramp handler's activation
// does, on a host that offers its image list.
inline void startImageRamp(hostsim::Host &host) {
    hostServices = HostServices{};
    host.images().offer();
    GlobalFunc *global = host.global();
    ASSERT_EQ(acquireNodeServices(hostServices, global), 0);
    hostServices.global = global;
    hostServices.imageList = acquireImageList(global, hostBuild(global));
    ASSERT_NE(hostServices.imageList, nullptr);
    selectConverters(hostServices, hostBuild(global));
}

#endif
