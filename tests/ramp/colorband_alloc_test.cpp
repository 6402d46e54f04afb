// Evaluate allocates nothing: every operator new of this test executable,
// which holds this test alone, is counted, and many evaluates must leave the
// count where it was.
#include "hostsim/services/host.h"
#include "module/services/services.h"
#include "ramp/colorband.h"
#include "tests/support/servicetable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// A static initialiser can call operator new before main, so the counter is constant-initialised
// and already holds zero by then. Relaxed increments are enough because the number alone matters,
// not its order against other memory.
std::atomic<long> allocations{0};

void *countedAlloc(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the check below would take for a failure, so an empty
    // request asks for one byte.
    void *block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

void *operator new(std::size_t size) {
    return countedAlloc(size);
}
void *operator new[](std::size_t size) {
    return countedAlloc(size);
}
// The nothrow forms count for themselves instead of calling countedAlloc: its bad_alloc would
// leave a noexcept function and end the process. Null tells the caller of the failure.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}
// Blocks come from malloc in the replaced operators above, so they must go back through free.
// Frees leave the count alone, so a block that is allocated and released within one evaluate still
// shows up.
void operator delete(void *block) noexcept {
    std::free(block);
}
void operator delete[](void *block) noexcept {
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void *block, std::size_t) noexcept {
    std::free(block);
}

namespace {

class ColorBandAllocation : public ServiceTableTest {};

TEST_F(ColorBandAllocation, EvaluateAllocatesNothing) {
    hostsim::Host host;
    ASSERT_EQ(acquireNodeServices(hostServices, host.global()), 0);
    hostsim::NodeServices &nodes = host.nodes();
    hostsim::Node &node = nodes.createNode(colorBandCreate);
    ColorBandInst &inst = *static_cast<ColorBandInst *>(node.instance);
    const BlendCurve blend[4] = {BLEND_LINEAR, BLEND_STEP, BLEND_CUBE, BLEND_EASE_OUT};
    for (int i = 0; i < 4; ++i) {
        inst.bands.blend[i] = blend[i];
    }
    publishBands(inst.published, inst.bands);
    nodes.connect(node, "Input", hostsim::InputFunction([](const LWNodalAccess &access) {
                      return hostsim::Color{access.oPos[0], 0, 0};
                  }));
    nodes.connect(node, "Key 1", 0.6);
    nodes.connect(node, "Col 2", hostsim::Color{0.3, 0.6, 0.9});
    // Recorded calls are kept as strings, which could allocate inside the measured loop.
    nodes.setRecording(false);

    LWNodalAccess access = hostsim::sampleAt(0.0, 0.0);
    // Read after the set-up, whose allocations are allowed. The loop then takes 1001 samples from
    // 0.0 to 1.0 inclusive.
    long before = allocations.load();
    for (int i = 0; i <= 1000; ++i) {
        access.oPos[0] = i / 1000.0;
        nodes.evaluate(node, colorBandEvaluate, access);
    }
    EXPECT_EQ(allocations.load() - before, 0);

    colorBandDestroy(node.instance);
}

} // namespace
