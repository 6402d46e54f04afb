// The image-ramp node per sample on the stand-in host, with a real image and
// recording off: one or two image samples per evaluation.
#include "bench/samples.h"

#include "hostsim/services/host.h"
#include "imageramp/imageband.h"
#include "imageramp/imagechoice.h"
#include "module/services/services.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One benchmark case. Its index in the table selects a setup hook, which builds an ImageRig from
// it before the timed loop; the loop finds that rig through the global imageRig, and the teardown
// hook drops it.
struct ImageCurves {
    const char *name;
    BlendCurve curves[4];
    bool rowConnected; // TextureV from an input, limited per sample
};

const ImageCurves imageCurveSets[] = {
    {"step", {BLEND_STEP, BLEND_STEP, BLEND_STEP, BLEND_STEP}, false},
    {"linear", {BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR}, false},
    {"mixed", {BLEND_STEP, BLEND_LINEAR, BLEND_CUBE, BLEND_EASE_OUT}, false},
    {"mixed+row", {BLEND_STEP, BLEND_LINEAR, BLEND_CUBE, BLEND_EASE_OUT}, true},
};

// An image-ramp node with "Input" connected to the sample's uv[0] and a
// 256 x 64 gradient chosen, on a host of its own.
struct ImageRig {
    hostsim::Host host;
    hostsim::Node *node = nullptr;

    // The order matters: the image service is offered before acquireImageList asks for it, and
    // hostServices is filled before the node is created and given its image.
    explicit ImageRig(const ImageCurves &set) {
        hostServices = HostServices{};
        host.images().offer();
        GlobalFunc *global = host.global();
        acquireNodeServices(hostServices, global);
        hostServices.global = global;
        hostServices.imageList = acquireImageList(global, hostBuild(global));
        selectConverters(hostServices, hostBuild(global));
        host.nodes().setRecording(false);
        host.images().setRecording(false);

        const int width = 256;
        const int height = 64;
        std::vector<unsigned char> pixels(size_t(width) * height * 3);
        // Rows lie one after another, three bytes a pixel. At x 10, y 3 the offset is (3 * 256 +
        // 10) * 3 = 2334 and the bytes are 10, 12, 245. With 64 rows, y * 4 ends at 252 and stays
        // within a byte.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                unsigned char *p = &pixels[(size_t(y) * width + size_t(x)) * 3];
                p[0] = static_cast<unsigned char>(x);
                p[1] = static_cast<unsigned char>(y * 4);
                p[2] = static_cast<unsigned char>(255 - x);
            }
        }
        LWImageID image = host.images().addBytes("gradient", width, height, pixels);

        node = &host.nodes().createNode(imageBandCreate);
        ImageBandInst *inst = static_cast<ImageBandInst *>(node->instance);
        // The same keys and Ext values as in the colour-band benchmark.
        inst->bands.keys[0] = 0.25;
        inst->bands.keys[1] = 0.5;
        inst->bands.keys[2] = 0.75;
        for (int i = 0; i < 4; ++i) {
            inst->bands.ext[i] = 0.6;
            inst->bands.blend[i] = set.curves[i];
        }
        chooseImage(inst, imageIndexOf(image));
        // imageEvaluateLoop writes the sample into oPos[0] before each evaluation, and this hands
        // it to the node.
        host.nodes().connect(*node, "Input",
                             hostsim::InputFunction([](const LWNodalAccess &access) {
                                 return hostsim::Color{access.oPos[0], 0.0, 0.0};
                             }));
        // The loop sets oPos[1] to the same sample, so here the row moves along with the position.
        // In the other cases neither connected function reads it.
        if (set.rowConnected) {
            host.nodes().connect(*node, "TextureV",
                                 hostsim::InputFunction([](const LWNodalAccess &access) {
                                     return hostsim::Color{access.oPos[1], 0.0, 0.0};
                                 }));
        }
    }
    // The instance is destroyed while hostServices is still filled and the host still lives; host,
    // a member, goes after this body.
    ~ImageRig() {
        imageBandDestroy(node->instance);
        hostServices = HostServices{};
    }
};

// Null except between setup and teardown; imageEvaluateLoop dereferences it unchecked, so it must
// be registered with both hooks.
std::unique_ptr<ImageRig> imageRig;

template <int Set>
void imageRigUp(const benchmark::State &) {
    // The new rig is built before the assignment drops an old one, whose destructor would clear
    // the hostServices just filled. imageRigDown must therefore have run since the last setup.
    imageRig = std::make_unique<ImageRig>(imageCurveSets[Set]);
}
void imageRigDown(const benchmark::State &) {
    imageRig.reset();
}
void (*const imageRigUps[])(const benchmark::State &) = {imageRigUp<0>, imageRigUp<1>,
                                                         imageRigUp<2>, imageRigUp<3>};
// This compares lengths only; each hook's number must still match its position, or a row runs
// under another row's name.
static_assert(sizeof imageRigUps / sizeof imageRigUps[0] ==
                  sizeof imageCurveSets / sizeof imageCurveSets[0],
              "one setup per curve set");

void imageEvaluateLoop(benchmark::State &state) {
    const std::vector<double> &t = bench::samples();
    hostsim::NodeServices &nodes = imageRig->host.nodes();
    hostsim::Node &node = *imageRig->node;
    LWNodalAccess access = hostsim::sampleAt(0.0, 0.0);
    access.spotSize = 0.001;
    for (auto _ : state) {
        for (double v : t) {
            access.oPos[0] = v;
            access.oPos[1] = v;
            hostsim::Color c = nodes.evaluateIn(node, imageBandEvaluate, access);
            benchmark::DoNotOptimize(c);
        }
    }
    // Gives the row its items_per_second, without which the reporter in bench/main.cpp doesn't
    // record it.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

bool registerImageBandBenchmarks() {
    for (size_t i = 0; i < sizeof imageCurveSets / sizeof imageCurveSets[0]; ++i) {
        benchmark::RegisterBenchmark(
            ("imageBand/evaluate/" + std::string(imageCurveSets[i].name)).c_str(),
            imageEvaluateLoop)
            ->Setup(imageRigUps[i])
            ->Teardown(imageRigDown);
    }
    return true;
}

// Its initialiser does the registering, ahead of main's call to run the benchmarks.
const bool registered = registerImageBandBenchmarks();

} // namespace
