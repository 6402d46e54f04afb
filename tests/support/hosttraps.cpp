/*
 * Host traps fail the running test by default; an ExpectedTraps object removes that handler and
 * clears earlier hits, and its destructor puts the handler back.
 */
#include "tests/support/hosttraps.h"

#include "hostsim/services/hostcalls.h"

#include <gtest/gtest.h>

namespace {

void failCurrentTest(const std::string &message) {
    ADD_FAILURE() << message;
}

// Armed before any test runs.
const bool armed = (hostsim::setTrapHandler(failCurrentTest), true);

} // namespace

ExpectedTraps::ExpectedTraps() {
    (void)armed;
    hostsim::setTrapHandler(nullptr);
    hostsim::clearTrapHits();
}

ExpectedTraps::~ExpectedTraps() {
    hostsim::setTrapHandler(failCurrentTest);
}
