// Writes the seed corpus of the scene fuzz targets: node levels and whole
// scenes saved by both nodes, in the target's form.
//   make_fuzz_corpus <corpus dir>   (writes <dir>/fuzz_scene_binary, .../fuzz_scene_text)
#include "fuzz/fuzzscene.h"

#include <cstdio>
#include <fstream>

namespace {

using hostsim::SceneForm;

// The stream creates no folders, so the target's folder must exist beforehand. A failed open
// leaves the stream failed too, so the one check after the write reports it as well.
void writeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
}

// A single node's data with no scene around it, the shape loadEverything hands straight to the two
// load callbacks.
std::vector<unsigned char> level(SceneForm form, hostsim::SaveFunc save, LWInstance inst) {
    hostsim::SceneWriter writer(form);
    save(inst, writer.state());
    return writer.bytes();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    using fuzzscene::PathImages;
    // The same image list that loadEverything installs for its loads, so images are kept by path
    // here too.
    hostServices = HostServices{};
    hostServices.imageList = PathImages::list();

    ColorBandInst plain = fuzzscene::colorBandDefaults();
    ColorBandInst curves = fuzzscene::colorBandDefaults();
    const BlendCurve blend[4] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        curves.bands.blend[i] = blend[i];
    }
    curves.bands.keys[0] = 0.2;
    curves.colr = RgbColor{0.1, 0.2, 0.3};
    // Copied by value, because imageBandDefaults returns one static instance that its next call
    // resets.
    ImageBandInst noImage = *fuzzscene::imageBandDefaults();
    ImageBandInst withImage = noImage;
    // The list is still empty, so this adds the path and returns ID 1; no such picture need exist.
    // The name puts a space and quotes into the seeds.
    withImage.image = PathImages::load("images/ramp \"one\".png");
    withImage.texV = 0.995;
    withImage.bands.blend[2] = 7;

    const struct {
        SceneForm form;
        const char *dir;
    } forms[] = {{SceneForm::Binary, "fuzz_scene_binary"}, {SceneForm::Text, "fuzz_scene_text"}};
    for (const auto &f : forms) {
        std::string dir = std::string(argv[1]) + "/" + f.dir + "/";
        writeFile(dir + "colorband-defaults", level(f.form, colorBandSave, &plain));
        writeFile(dir + "colorband-curves", level(f.form, colorBandSave, &curves));
        writeFile(dir + "imageband-no-image", level(f.form, imageBandSave, &noImage));
        writeFile(dir + "imageband-image", level(f.form, imageBandSave, &withImage));
        // The names must be the ones loadEverything registers its loaders under. The second node
        // appears twice, with and without an image.
        writeFile(dir + "scene-both-nodes",
                  hostsim::saveScene(f.form, PathImages::list(),
                                     {{"KvM_MORV", &curves, colorBandSave},
                                      {"KvM_MOR2", &withImage, imageBandSave},
                                      {"KvM_MOR2", &noImage, imageBandSave}}));
    }
    return 0;
}
