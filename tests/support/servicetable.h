// The base of every fixture whose test reaches the module's process-wide
// host service table. The table starts empty and is left empty, so that no
// test sees pointers into another test's stand-in host, which is gone by
// then. A fixture that overrides SetUp calls this one's first; one that
// overrides TearDown calls this one's last.
#ifndef MORVANE_TESTS_SERVICETABLE_H
#define MORVANE_TESTS_SERVICETABLE_H

#include "module/services/services.h"

#include <gtest/gtest.h>

class ServiceTableTest : public ::testing::Test {
protected:
    void SetUp() override { hostServices = HostServices{}; }
    void TearDown() override { hostServices = HostServices{}; }
};

#endif
