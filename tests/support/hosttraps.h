// Every suite that drives the stand-in host links this: a module's call into
// a host slot it must not call fails the test that made it.
#ifndef MORVANE_TESTS_HOSTTRAPS_H
#define MORVANE_TESTS_HOSTTRAPS_H

// While one lives, traps are only recorded (hostsim::trapHits()), for a test
// that hits them on purpose.
class ExpectedTraps {
public:
    ExpectedTraps();
    ~ExpectedTraps();
    ExpectedTraps(const ExpectedTraps &) = delete;
    ExpectedTraps &operator=(const ExpectedTraps &) = delete;
};

#endif
