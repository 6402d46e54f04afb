// Test set-up shared by the image-ramp tests.
#ifndef MORVANE_TESTS_IMAGERAMP_SETUP_H
#define MORVANE_TESTS_IMAGERAMP_SETUP_H

#include "hostsim/services/host.h"
#include "module/activation.h"
#include "module/services/services.h"

#include <gtest/gtest.h>

// Runs the image-ramp handler's activation on an empty service table, on a
// host that offers its image list, and leaves the table as it does.
inline void startImageRamp(hostsim::Host &host) {
    hostServices = HostServices{};
    host.images().offer();
    LWInstanceFuncs instance{};
    LWItemFuncs item{};
    LWRenderFuncs render{};
    LWNodeHandler handler{&instance, &item, &render, nullptr, nullptr, 0};
    ASSERT_EQ(imageBandHandlerActivate(1, host.global(), &handler, nullptr), AFUNC_OK);
    ASSERT_NE(hostServices.imageList, nullptr);
}

#endif
