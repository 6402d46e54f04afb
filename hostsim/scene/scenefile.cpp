#include "hostsim/scene/scenefile.h"

#include "hostsim/services/hostcalls.h"

#include "common/fileread.h"
#include "common/filewrite.h"

#include <algorithm>
#include <cstring>

namespace hostsim {

namespace {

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

// A node opens with its Type: what comes before it would be passed over
// unread. The reader stands at the start of the node's content. Returns an
// error naming where, or nothing when the node opens with its Type or is
// empty.
std::optional<std::string> blockBeforeType(SceneForm form, const unsigned char *data, size_t size,
                                           size_t at) {
    const LWBlockIdent &type = fileBlocks[FILE_TYPE];
    if (form == SceneForm::Binary) {
        uint32_t length = uint32_t(data[at - 4]) << 24 | uint32_t(data[at - 3]) << 16 |
                          uint32_t(data[at - 2]) << 8 | uint32_t(data[at - 1]);
        if (length == 0 || (length >= 4 && size - at >= 4 &&
                            LWID_(data[at], data[at + 1], data[at + 2], data[at + 3]) == type.id)) {
            return std::nullopt;
        }
        return "binary scene data: a block before the node's Type block at byte " +
               std::to_string(at);
    }
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (at < size && blank(data[at])) {
        ++at;
    }
    size_t length = std::strlen(type.token);
    if (at >= size || data[at] == '}' ||
        (size - at >= length && std::memcmp(data + at, type.token, length) == 0 &&
         (size - at == length || blank(data[at + length]) || data[at + length] == '{' ||
          data[at + length] == '"'))) {
        return std::nullopt;
    }
    size_t line = 1 + size_t(std::count(data, data + at, '\n'));
    return "text scene data: line " + std::to_string(line) + " comes before the node's Type line";
}

} // namespace

std::vector<unsigned char> saveScene(SceneForm form, const LWImageList *images,
                                     const std::vector<SceneNode> &nodes,
                                     const std::vector<LWImageID> *sceneImages) {
    HostSide framing;
    SceneWriter writer(form);
    const LWSaveState *save = writer.state();
    save->beginBlk(save->writeData, &fileBlocks[FILE_SCENE], 0);
    std::vector<LWImageID> listed;
    if (images != nullptr && sceneImages == nullptr) {
        for (LWImageID image = images->first(); image != nullptr; image = images->next(image)) {
            listed.push_back(image);
        }
    }
    for (LWImageID image : sceneImages != nullptr ? *sceneImages : listed) {
        save->beginBlk(save->writeData, &fileBlocks[FILE_IMAGE], 0);
        images->sceneSave(save, image);
        save->endBlk(save->writeData);
    }
    for (const SceneNode &node : nodes) {
        save->beginBlk(save->writeData, &fileBlocks[FILE_NODE], 0);
        save->beginBlk(save->writeData, &fileBlocks[FILE_TYPE], 1);
        save->writeStr(save->writeData, node.type.c_str());
        save->endBlk(save->writeData);
        if (node.save != nullptr) {
            ModuleSide module;
            node.save(node.instance, save);
        }
        save->endBlk(save->writeData);
    }
    save->endBlk(save->writeData);
    return writer.bytes();
}

common::Failure saveSceneFile(const std::string &path, SceneForm form, const LWImageList *images,
                              const std::vector<SceneNode> &nodes,
                              const std::vector<LWImageID> *sceneImages) {
    return common::writeWholeFile(path, saveScene(form, images, nodes, sceneImages));
}

std::optional<SceneForm> sceneFormOf(const unsigned char *data, size_t size) {
    if (data == nullptr) {
        return std::nullopt;
    }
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
    HostSide framing;
    SceneReader reader(*form, data, size);
    const LWLoadState *load = reader.state();
    if (load->findBlk(load->readData, sceneTable) == 0) {
        report.error = reader.error().empty() ? "the scene block is missing" : reader.error();
        return report;
    }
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
        } else if (std::optional<std::string> misplaced =
                       reader.inLeaf() ? std::nullopt
                                       : blockBeforeType(*form, data, size, reader.offset())) {
            report.error = *misplaced;
            break;
        } else {
            char type[typeLength] = "";
            if (load->findBlk(load->readData, typeTable) != 0) {
                load->readStr(load->readData, type, typeLength);
                load->endBlk(load->readData);
            }
            auto loader = loaders.find(type);
            if (loader != loaders.end() && loader->second) {
                ModuleSide module;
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
    if (!reader.error().empty()) {
        report.error = reader.error();
    }
    return report;
}

SceneLoadReport loadSceneFile(const std::string &path, const LWImageList *images,
                              const NodeLoaders &loaders) {
    std::vector<unsigned char> bytes;
    if (common::Failure reason = common::readRegularFile(path, bytes)) {
        SceneLoadReport report;
        report.error = *reason;
        return report;
    }
    return loadScene(bytes.data(), bytes.size(), images, loaders);
}

} // namespace hostsim
