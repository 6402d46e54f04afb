// The workbench's state, apart from any socket: the session the page works
// on, every request of the page as a call that answers JSON, and what keeps
// uploads and scenes inside the server's private folder. A request the page
// got wrong throws a Refusal. Every call runs on the panel thread, as the
// host runs its panels; the preview hands the node to render threads while
// it waits.
#ifndef MORVANE_TOOLS_SERVE_WORKBENCH_H
#define MORVANE_TOOLS_SERVE_WORKBENCH_H

#include "tools/morvane-host/serve/archive.h"
#include "tools/morvane-host/serve/gradientimport.h"
#include "tools/morvane-host/serve/serve.h"

#include "tools/morvane-host/session.h"

#include "hostsim/drivers/panelmodel.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tool {

// A request the page got wrong: answered with status and message.
struct Refusal {
    int status;
    std::string message;
};

// The preview's sizes: a strip of Input 0..1 and a radial render.
constexpr int stripWidth = 512, stripHeight = 24, radialSize = 192;

// RGB rows, top row first, as a PNG data URL for an <img>.
std::string pngDataUrl(int width, int height, const unsigned char *rgb);

// An id from the page: a number, or its text in decimal or 0x hex.
std::optional<uint32_t> idFrom(const nlohmann::json &value);

// Everything the page works on; uploads go into folder.
class Workbench {
public:
    Workbench(const ServeOptions &options, std::filesystem::path folder)
        : options_(options), folder_(std::move(folder)) {}

    // The start-up session, from the command line's settings, as the other
    // commands make theirs.
    common::Failure start();

    void stop() { session_.reset(); }

    std::string userName() const { return session_->userName(); }

    nlohmann::json state();

    // A user's entry in a control. When the module asked the file requester
    // and got no file, the answer says so, for the page to offer one.
    nlohmann::json set(const nlohmann::json &request, const std::optional<std::string> &file);

    // The set, with the file the page's requester chose: an upload stored in
    // a folder of its own inside the private folder, so that an image keeps
    // its name in the list. A refused upload is removed at once.
    nlohmann::json setFile(const nlohmann::json &request, const std::string &name,
                           const std::string &bytes);

    nlohmann::json press(const nlohmann::json &request);

    nlohmann::json connect(const nlohmann::json &request);

    nlohmann::json disconnect(const nlohmann::json &request);

    // The first node of that type, made when the session has none; with
    // add, always a new one.
    nlohmann::json useNode(const nlohmann::json &request);

    nlohmann::json pickNode(const nlohmann::json &request);

    // The scene with its images, as a zip archive of one folder,
    // "morvane-scene", holding "morvane.scene" and the images it names,
    // side by side.
    std::string saveScene(const nlohmann::json &request);

    // Takes an uploaded scene, or a zip archive of a scene and the images it
    // names relative to itself, in place of the session, its first node
    // picked. Each upload unpacks into a folder of its own in the private
    // folder, removed when it is refused.
    nlohmann::json openScene(const std::string &bytes);
    // The same, with a zip archive's entries read already (on the request's
    // own thread, so that a costly archive does not hold the panel thread).
    nlohmann::json openScene(const std::string &bytes,
                             const std::optional<std::vector<ArchiveEntry>> &unpacked);

    // The preview: a strip of Input 0..1 and a radial render, both from
    // render threads, and the strip's colours for pointing at.
    nlohmann::json preview();

    // A fit's settings, [name, value] pairs of every colour-band setting,
    // set through the node's panel as one change: all of them, or on a
    // refusal none.
    nlohmann::json applyGradient(const nlohmann::json &request);

    // The picked node's gradient in the form the request names.
    ExportedGradient exportGradient(const nlohmann::json &request);

    // The shipped presets by name, and one applied to the picked node as
    // one change.
    std::vector<std::string> presetNames() const;
    nlohmann::json applyPreset(const nlohmann::json &request);

    // The name of the file, preset or kept session last opened, for the page.
    void opened(const std::string &name) { opened_ = name; }

    // After each change: the session joins the history (for undo and redo)
    // and is kept on disk, whole, for the next serve. A change that leaves
    // the session as it was adds nothing.
    void record();
    nlohmann::json undo();
    nlohmann::json redo();
    // A new session of one node of the picked type, as it starts.
    nlohmann::json reset();
    // The kept session offered at start: taken ("restore": true) or set aside.
    nlohmann::json answerKept(const nlohmann::json &request);
    // Where the session is kept: the user's state folder, or empty when
    // there is none.
    static std::filesystem::path keptPath();

private:
    // After a failed start there is no node.
    void requireNode() const;

    std::string constantKey(const std::string &input) const;

    nlohmann::json valueOf(hostsim::Panel &panel, const hostsim::ControlModel &c);

    std::vector<std::string> imagePaths();

    // A new session for what make picks, with the host's file requester
    // and command service offered.
    common::Failure rebuild(const std::function<common::Failure(Session &)> &make);

    nlohmann::json openIn(const std::filesystem::path &own, const std::string &bytes,
                          const std::optional<std::vector<ArchiveEntry>> &unpacked);

    // The one rule for every image of a scene, wherever the scene named it:
    // inside the private folder or given on the command line, for the page
    // names no file of its own. The reason for the first that is not.
    common::Failure imagesOutside();

    // Opens a snapshot of the session in its place, the same node picked.
    void openSnapshot(const std::string &bytes);
    void keep(const std::string &bytes);
    // The settings of the picked node in the command line's words.
    std::string commandLine();

    ServeOptions options_;
    std::filesystem::path folder_;
    std::unique_ptr<Session> session_;
    std::map<std::string, std::string> constants_; // node label/input -> its constant
    std::vector<std::string> givenImages_;
    int uploads_ = 0;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
        presets_; // name -> the preset's colour-band settings
    std::string opened_;
    std::vector<std::string> history_; // snapshots of the session, oldest first
    size_t at_ = 0;                    // the one shown
    // The kept session's time (ms since 1970) while it is offered.
    std::optional<long long> offered_;
    std::string keptError_; // why the session could not be kept, when it could not
};

} // namespace tool

#endif
