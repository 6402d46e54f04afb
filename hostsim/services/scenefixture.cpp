#include "hostsim/services/scenefixture.h"

#include "hostsim/services/host.h"

#include <cmath>
#include <thread>

namespace hostsim {

namespace {

// The first camera of the scene at every time, or none.
LWItemID renderCamera(LWTime) {
    Host *host = Host::current();
    if (host == nullptr) {
        return nullptr;
    }
    for (FixtureItem &item : host->scene().items) {
        if (item.type == LWI_CAMERA) {
            return SceneFixture::id(item);
        }
    }
    return nullptr;
}

} // namespace

Vector3 FixtureItem::param(int code) const {
    auto given = params.find(code);
    if (given != params.end()) {
        return given->second;
    }
    switch (code) {
    case LWIP_RIGHT:
    case LWIP_W_RIGHT:
        return {1, 0, 0};
    case LWIP_UP:
    case LWIP_W_UP:
        return {0, 1, 0};
    case LWIP_FORWARD:
    case LWIP_W_FORWARD:
        return {0, 0, 1};
    case LWIP_SCALING:
        return {1, 1, 1};
    case LWIP_W_POSITION:
        return param(LWIP_POSITION);
    default:
        return {0, 0, 0};
    }
}

SceneFixture::SceneFixture() {
    info.name = name_.c_str();
    info.filename = empty_.c_str();
    info.renderType = 2;
    info.frameStart = 1;
    info.frameEnd = 60;
    info.frameStep = 1;
    info.framesPerSecond = 30;
    info.frameWidth = 640;
    info.frameHeight = 480;
    info.pixelAspect = 1;
    info.minSamplesPerPixel = 1;
    info.maxSamplesPerPixel = 1;
    info.limitedRegion[2] = info.frameWidth - 1;
    info.limitedRegion[3] = info.frameHeight - 1;
    info.recursionDepth = 16;
    info.renderCamera = renderCamera;
    unsigned cores = std::thread::hardware_concurrency();
    info.numThreads = cores > 0 ? int(cores) : 1;
    info.animFilename = empty_.c_str();
    info.RGBPrefix = empty_.c_str();
    info.alphaPrefix = empty_.c_str();
    info.radiosityFileName = empty_.c_str();
    info.saturation = 1;
    info.radiosityIntensity = 1;
    info.radiosityMultiplier = 1;
    info.causticsIntensity = 1;
    // No buffers in use; the facts do not give the array's length.
    info.buffersInUse = buffersInUse_;
    info.rangeFrames = empty_.c_str();
    info.transparencyDepth = info.reflectionDepth = info.refractionDepth = 16;
    info.mipmapMultiplier = 1;
}

FixtureItem &SceneFixture::addItem(int type, const std::string &name) {
    items.emplace_back();
    items.back().type = type;
    items.back().name = name;
    return items.back();
}

FixtureItem *SceneFixture::find(LWItemID id) {
    for (FixtureItem &item : items) {
        if (SceneFixture::id(item) == id) {
            return &item;
        }
    }
    return nullptr;
}

void SceneFixture::setFrame(int frame) {
    time.frame = frame;
    time.time = info.framesPerSecond > 0 ? frame / info.framesPerSecond : 0;
}

} // namespace hostsim
