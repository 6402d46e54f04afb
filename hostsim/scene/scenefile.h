// Scene files of the stand-in host: the scene's images and its nodes, each
// node with its type and its blocks, in either framing of scenestate.h. The
// form of a file is told by its first block: binary files start with the ID
// "MSCN", text files with the token "MorvaneScene".
//
//   MSCN "MorvaneScene" { non-leaf: the whole scene
//     SIMG "SceneImage" { non-leaf: what the image list's sceneSave writes
//                         for one image of the list, in list order }
//     NODE "Node" {       non-leaf: one node
//       TYPE "Type"       leaf: the node's server name, one text
//       ...               the blocks the node's save wrote
//     }
//   }
//
// Images come before nodes, so that a node's image is in the list by the time
// the node reads it.
#ifndef MORVANE_HOSTSIM_SCENEFILE_H
#define MORVANE_HOSTSIM_SCENEFILE_H

#include "common/failure.h"
#include "hostsim/scene/scenestate.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

using SaveFunc = LWError (*)(LWInstance inst, const LWSaveState *save);

struct SceneNode {
    std::string type; // server name, "KvM_MORV" or "KvM_MOR2"
    LWInstance instance;
    SaveFunc save;
};

// Reads one node's blocks from the state, at the node's level; typically it
// creates a node and calls the node's load.
using NodeLoadFunc = std::function<void(const LWLoadState *load)>;
using NodeLoaders = std::map<std::string, NodeLoadFunc>;

struct SceneLoadReport {
    std::string error;                     // empty when the scene loaded in full
    int images = 0;                        // images the image list returned
    int missingImages = 0;                 // images it could not give back
    int nodes = 0;                         // nodes handed to a loader
    std::vector<std::string> unknownTypes; // nodes passed over, by type

    bool ok() const { return error.empty(); }
};

// images may be null: the scene then holds no images.
// The images saved are the list's own, from first to last, or those that
// sceneImages gives, in its order (ImageList::sceneImages(), which holds the
// images whose file is missing too).
std::vector<unsigned char> saveScene(SceneForm form, const LWImageList *images,
                                     const std::vector<SceneNode> &nodes,
                                     const std::vector<LWImageID> *sceneImages = nullptr);
common::Failure saveSceneFile(const std::string &path, SceneForm form, const LWImageList *images,
                              const std::vector<SceneNode> &nodes,
                              const std::vector<LWImageID> *sceneImages = nullptr);

// The form the bytes are in, or nothing when they are no scene.
std::optional<SceneForm> sceneFormOf(const unsigned char *data, size_t size);

// Images are handed to the image list's sceneLoad, which adds them to the
// list; each node to the loader of its type. Bad data stops the loading with
// an error; what was loaded before stays loaded.
SceneLoadReport loadScene(const unsigned char *data, size_t size, const LWImageList *images,
                          const NodeLoaders &loaders);
// Only a regular file is read; when it cannot be, the error is the system's
// reason, which does not repeat the path.
SceneLoadReport loadSceneFile(const std::string &path, const LWImageList *images,
                              const NodeLoaders &loaders);

} // namespace hostsim

#endif
