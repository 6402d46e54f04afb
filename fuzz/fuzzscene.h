// What the scene fuzz targets and the corpus maker share: instances of both
// nodes with their defaults, an image list that keeps images by path and never
// opens a file, and the loads one input goes through.
#ifndef MORVANE_FUZZ_FUZZSCENE_H
#define MORVANE_FUZZ_FUZZSCENE_H

#include "hostsim/scene/scenefile.h"
#include "imageramp/imageband.h"
#include "module/services/services.h"
#include "persist/sceneblocks.h"
#include "ramp/colorband.h"

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace fuzzscene {

// Paths stand for images; an image's ID is its position in the list plus one.
// Nothing is read from disk, so data naming /dev/zero cannot hang a run.
struct PathImages {
    static std::vector<std::string> &paths() {
        static std::vector<std::string> list;
        return list;
    }
    static LWImageID idOf(size_t i) { return reinterpret_cast<LWImageID>(i + 1); }
    static size_t indexOf(LWImageID id) { return reinterpret_cast<uintptr_t>(id) - 1; }

    static LWImageID first() { return paths().empty() ? nullptr : idOf(0); }
    static LWImageID next(LWImageID id) {
        return indexOf(id) + 1 < paths().size() ? idOf(indexOf(id) + 1) : nullptr;
    }
    static const char *name(LWImageID id) { return paths()[indexOf(id)].c_str(); }
    static LWImageID load(const char *path) {
        for (size_t i = 0; i < paths().size(); ++i) {
            if (paths()[i] == path) {
                return idOf(i);
            }
        }
        // Keep runs from growing the list without end.
        if (paths().size() >= 16) {
            return nullptr;
        }
        paths().push_back(path);
        return idOf(paths().size() - 1);
    }
    static void spot(LWImageID, double, double, double, int, double rgb[3]) {
        rgb[0] = rgb[1] = rgb[2] = 0.5;
    }
    static void sceneSave(const LWSaveState *save, LWImageID id) {
        save->writeStr(save->writeData, id != nullptr ? name(id) : "");
    }
    static LWImageID sceneLoad(const LWLoadState *load) {
        char path[1024];
        if (load->readStr(load->readData, path, sizeof path) != 1 || path[0] == '\0') {
            return nullptr;
        }
        return PathImages::load(path);
    }
    static LWImageList *list() {
        static LWImageList table = [] {
            LWImageList t{};
            t.first = first;
            t.next = next;
            t.load = load;
            t.name = name;
            t.RGBSpot = spot;
            t.sceneLoad = sceneLoad;
            t.sceneSave = sceneSave;
            return t;
        }();
        return &table;
    }
};

// Instances as create leaves their settings.
inline ColorBandInst colorBandDefaults() {
    ColorBandInst inst{};
    setColorBandDefaults(inst);
    return inst;
}

inline ImageBandInst *imageBandDefaults() {
    static ImageBandInst inst;
    inst = ImageBandInst{};
    setImageBandDefaults(inst);
    return &inst;
}

// One input: a node level of either node, then a whole scene file.
inline void loadEverything(hostsim::SceneForm form, const uint8_t *data, size_t size) {
    hostServices = HostServices{};
    hostServices.imageList = PathImages::list();
    {
        ColorBandInst inst = colorBandDefaults();
        hostsim::SceneReader reader(form, data, size);
        colorBandLoad(&inst, reader.state());
    }
    {
        hostsim::SceneReader reader(form, data, size);
        imageBandLoad(imageBandDefaults(), reader.state());
    }
    hostsim::NodeLoaders loaders = {
        {"KvM_MORV",
         [](const LWLoadState *load) {
             ColorBandInst inst = colorBandDefaults();
             colorBandLoad(&inst, load);
         }},
        {"KvM_MOR2", [](const LWLoadState *load) { imageBandLoad(imageBandDefaults(), load); }},
    };
    hostsim::loadScene(data, size, PathImages::list(), loaders);
}

} // namespace fuzzscene

#endif
