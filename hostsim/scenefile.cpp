/*
 * Saves a scene as one outer block holding image blocks and then node blocks, and loads it back
 * from either form. Saving drives the callbacks of a SceneWriter, which the image list and the
 * nodes also use to write their own data. Loading tells the form from the first bytes, enters the
 * outer block and hands each inner block to the image list or to the loader registered for the
 * node's type. The type is written ahead of a node's data because it has to be known before a
 * loader can be chosen. Problems come back as text in the report or the optional, where nullopt
 * means success.
 */
#include "scenefile.h"

#include "filewrite.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace hostsim {

namespace {

// These index fileBlocks, so both must keep the same order.
enum { FILE_SCENE, FILE_IMAGE, FILE_NODE, FILE_TYPE, FILE_COUNT };

const LWBlockIdent fileBlocks[FILE_COUNT] = {
    /* FILE_SCENE */ {LWID_('M', 'S', 'C', 'N'), "MorvaneScene"},
    /* FILE_IMAGE */ {LWID_('S', 'I', 'M', 'G'), "SceneImage"},
    /* FILE_NODE  */ {LWID_('N', 'O', 'D', 'E'), "Node"},
    /* FILE_TYPE  */ {LWID_('T', 'Y', 'P', 'E'), "Type"},
};

// findBlk tables of one entry each, and of what a scene holds.
const LWBlockIdent sceneTable[] = {fileBlocks[FILE_SCENE], {0, nullptr}};
const LWBlockIdent contentTable[] = {fileBlocks[FILE_IMAGE], fileBlocks[FILE_NODE], {0, nullptr}};
const LWBlockIdent typeTable[] = {fileBlocks[FILE_TYPE], {0, nullptr}};

// Server names are short; a longer text is no type we know.
constexpr int typeLength = 64;

} // namespace

std::vector<unsigned char> saveScene(SceneForm form, const LWImageList *images,
                                     const std::vector<SceneNode> &nodes) {
    SceneWriter writer(form);
    const LWSaveState *save = writer.state();
    save->beginBlk(save->writeData, &fileBlocks[FILE_SCENE], 0);
    if (images != nullptr) {
        for (LWImageID image = images->first(); image != nullptr; image = images->next(image)) {
            save->beginBlk(save->writeData, &fileBlocks[FILE_IMAGE], 0);
            images->sceneSave(save, image);
            save->endBlk(save->writeData);
        }
    }
    for (const SceneNode &node : nodes) {
        save->beginBlk(save->writeData, &fileBlocks[FILE_NODE], 0);
        // Only the type is a leaf; the blocks around it must stay open to further blocks from
        // sceneSave and node.save.
        save->beginBlk(save->writeData, &fileBlocks[FILE_TYPE], 1);
        save->writeStr(save->writeData, node.type.c_str());
        save->endBlk(save->writeData);
        if (node.save != nullptr) {
            node.save(node.instance, save);
        }
        save->endBlk(save->writeData);
    }
    save->endBlk(save->writeData);
    return writer.bytes();
}

std::optional<std::string> saveSceneFile(const std::string &path, SceneForm form,
                                         const LWImageList *images,
                                         const std::vector<SceneNode> &nodes) {
    if (!writeWholeFile(path, saveScene(form, images, nodes))) {
        return "cannot write the scene file " + path;
    }
    return std::nullopt;
}

std::optional<SceneForm> sceneFormOf(const unsigned char *data, size_t size) {
    if (data == nullptr) {
        return std::nullopt;
    }
    // The size is tested first so that data[3] exists. Binary data must start with the ID at once,
    // while the text form may have blanks before its token.
    if (size >= 4 && LWID_(data[0], data[1], data[2], data[3]) == fileBlocks[FILE_SCENE].id) {
        return SceneForm::Binary;
    }
    size_t at = 0;
    while (at < size &&
           (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) {
        ++at;
    }
    const char *token = fileBlocks[FILE_SCENE].token;
    size_t length = std::strlen(token);
    // at cannot exceed size, so the subtraction does not wrap. Only a prefix is compared; a longer
    // word passes here and is turned down by findBlk in loadScene.
    if (size - at >= length && std::memcmp(data + at, token, length) == 0) {
        return SceneForm::Text;
    }
    return std::nullopt;
}

SceneLoadReport loadScene(const unsigned char *data, size_t size, const LWImageList *images,
                          const NodeLoaders &loaders) {
    SceneLoadReport report;
    std::optional<SceneForm> form = sceneFormOf(data, size);
    if (!form) {
        report.error = "not a scene file";
        return report;
    }
    SceneReader reader(*form, data, size);
    const LWLoadState *load = reader.state();
    if (load->findBlk(load->readData, sceneTable) == 0) {
        report.error = reader.error().empty() ? "the scene block is missing" : reader.error();
        return report;
    }
    // A text scene token without its '{' is read as a leaf, which would otherwise load as a scene
    // with nothing in it and no error.
    if (reader.inLeaf()) {
        report.error = "the scene block is cut off";
        return report;
    }
    LWID id;
    while ((id = load->findBlk(load->readData, contentTable)) != 0) {
        if (id == fileBlocks[FILE_IMAGE].id) {
            if (images != nullptr && images->sceneLoad(load) != nullptr) {
                ++report.images;
            } else {
                ++report.missingImages;
            }
        } else {
            char type[typeLength] = "";
            if (load->findBlk(load->readData, typeTable) != 0) {
                load->readStr(load->readData, type, typeLength);
                load->endBlk(load->readData);
            }
            auto loader = loaders.find(type);
            if (loader != loaders.end() && loader->second) {
                // The loader starts right behind the type and must leave each block it enters, or
                // the endBlk below would close the wrong one. Data it does not read is passed over
                // there.
                loader->second(load);
                ++report.nodes;
            } else {
                report.unknownTypes.push_back(type);
            }
        }
        load->endBlk(load->readData);
        if (!reader.error().empty()) {
            break;
        }
    }
    load->endBlk(load->readData);
    // Taken after the last endBlk, which can itself find an error such as a missing '}'. Counts
    // gathered before an error stay in the report.
    report.error = reader.error();
    return report;
}

SceneLoadReport loadSceneFile(const std::string &path, const LWImageList *images,
                              const NodeLoaders &loaders) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        SceneLoadReport report;
        report.error = "cannot open the scene file " + path;
        return report;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (file.bad()) {
        SceneLoadReport report;
        report.error = "cannot read the scene file " + path;
        return report;
    }
    return loadScene(bytes.data(), bytes.size(), images, loaders);
}

} // namespace hostsim
