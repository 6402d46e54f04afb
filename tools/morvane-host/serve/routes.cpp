// morvane-host serve: the server's set-up and its routes, each a call of the
// workbench on the panel thread.
#include "tools/morvane-host/serve/serve.h"

#include "tools/morvane-host/serve/http.h"
#include "tools/morvane-host/serve/panelthread.h"
#include "tools/morvane-host/serve/workbench.h"

#include "tools/morvane-host/values.h"
#include "tools/morvane-host/webfiles.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

#include <pthread.h>
#include <unistd.h>

namespace tool {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Blocks the stop signals in every thread started after it, so that one
// thread can wait for them.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return set;
}

} // namespace

int serve(const ServeOptions &given) {
    ServeOptions options = given;
    std::error_code ec;
    // Paths from the command line are taken before the server works in its
    // own folder.
    options.module = fs::absolute(options.module, ec).string();
    if (!options.request.scene.empty()) {
        options.request.scene = fs::absolute(options.request.scene, ec).string();
    }
    for (std::string &image : options.request.images) {
        image = fs::absolute(image, ec).string();
    }
    fs::path base = fs::temp_directory_path(ec);
    std::string pattern =
        (base.empty() ? fs::path("/tmp") : base).string() + "/morvane-serve-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::fprintf(stderr, "morvane-host: cannot make a private folder in %s\n",
                     base.string().c_str());
        return 1;
    }
    fs::path folder = fs::path(name.data());
    struct RemoveAtExit {
        fs::path folder;
        ~RemoveAtExit() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removeAtExit{folder};
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "morvane-host: cannot work in %s\n", folder.c_str());
        return 1;
    }

    sigset_t signals = stopSignals();
    PanelThread panelThread;
    Workbench bench(options, folder);
    if (common::Failure failure = panelThread.call([&] { return bench.start(); })) {
        panelThread.call([&] { bench.stop(); });
        std::fprintf(stderr, "morvane-host: %s\n", failure->c_str());
        return 1;
    }

    Gate gate;
    gate.token = randomToken();
    gate.limits.uploadBytes = options.maxUpload;
    const Limits &limits = gate.limits;
    // The preview count of the page; the page's JavaScript counts in doubles.
    std::atomic<uint64_t> latestPreview{0};
    const long long previewMax = (1ll << 53) - 1;
    GuardedServer server(gate);
    server.set_payload_max_length(options.maxUpload);

    // The gate has judged the head; a chunked body is measured once read.
    server.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'");
        if (req.body.size() > bodyLimit(req.method, req.path, limits)) {
            refuse(res, 413, "the body is larger than the request may be");
            return httplib::Server::HandlerResponse::Handled;
        }
        for (const auto &[name, value] : req.params) {
            if (!validUtf8(name) || !validUtf8(value)) {
                refuse(res, 400,
                       "the request's parameter " + shortEcho(name) + " is not UTF-8 text");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([&](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty()) {
            return;
        }
        std::string message = res.status == 404   ? "no such page or request"
                              : res.status == 405 ? "that method is not taken here"
                                                  : "the request was refused";
        refuse(res, res.status, message);
    });

    // The page's requests: their work runs on the panel thread, and what it
    // throws is answered by the one mapping of answering().
    auto onPanel = [&](httplib::Response &res, const std::function<json()> &work) {
        answering(res, [&] { answerJson(res, panelThread.call(work)); });
    };
    auto withBody = [&](const httplib::Request &req, httplib::Response &res,
                        const std::function<json(const json &)> &work) {
        answering(res, [&] {
            json request = requestJson(req, limits);
            answerJson(res, panelThread.call([&] { return work(request); }));
        });
    };

    for (size_t i = 0; i < webFileCount; ++i) {
        const WebFile &file = webFiles[i];
        std::string path = std::string("/") + file.name;
        std::string body(reinterpret_cast<const char *>(file.data), file.size);
        if (path == "/index.html") {
            size_t mark = body.find("{{TOKEN}}");
            if (mark != std::string::npos) {
                body.replace(mark, 9, gate.token);
            }
            path = "/";
        }
        std::string type = contentType(file.name);
        server.Get(path, [body, type](const httplib::Request &, httplib::Response &res) {
            res.set_content(body, type.c_str());
        });
    }
    server.Get("/api/state", [&](const httplib::Request &, httplib::Response &res) {
        onPanel(res, [&] {
            // A reloaded page numbers its previews on from here.
            json answer = bench.state();
            answer["previewSeq"] = latestPreview.load();
            return answer;
        });
    });
    // A POST with the token: only the page moves the count on.
    // A POST with the token: only the page moves the count on.
    server.Post("/api/preview", [&](const httplib::Request &req, httplib::Response &res) {
        answering(res, [&] {
            json given = requestJson(req, limits).value("seq", json());
            if (!given.is_number_integer() || given.get<long long>() < 0 ||
                given.get<long long>() > previewMax) {
                throw Refusal{400, "the preview request needs seq, a count up to 2^53 - 1"};
            }
            uint64_t seq = given.get<uint64_t>();
            uint64_t seen = latestPreview.load();
            while (seq > seen && !latestPreview.compare_exchange_weak(seen, seq)) {
            }
            answerJson(res, panelThread.call([&] {
                // A newer request has come in since: this one is stale.
                if (seq < latestPreview.load()) {
                    return json{{"seq", seq}, {"stale", true}};
                }
                json answer = bench.preview();
                answer["seq"] = seq;
                return answer;
            }));
        });
    });
    // The requests that carry a JSON body and answer the new state.
    static const struct {
        const char *path;
        json (Workbench::*work)(const json &);
    } bodyRoutes[] = {
        {"/api/press", &Workbench::press},           {"/api/connect", &Workbench::connect},
        {"/api/disconnect", &Workbench::disconnect}, {"/api/node", &Workbench::useNode},
        {"/api/scene/pick", &Workbench::pickNode},
    };
    // Each change joins the history and is kept on disk before it is answered;
    // the state then says what undo and redo can do.
    auto recorded = [&](json answer) {
        bench.record();
        json now = bench.state();
        for (const char *key : {"canUndo", "canRedo", "kept"}) {
            answer[key] = now[key];
        }
        return answer;
    };
    for (const auto &route : bodyRoutes) {
        auto work = route.work;
        server.Post(route.path, [&, work](const httplib::Request &req, httplib::Response &res) {
            withBody(req, res,
                     [&](const json &request) { return recorded((bench.*work)(request)); });
        });
    }
    server.Post("/api/set", [&](const httplib::Request &req, httplib::Response &res) {
        withBody(req, res, [&](const json &request) {
            json answer = bench.set(request, std::nullopt);
            // A drag is one change, when it ends.
            bool track = request.value("event", std::string("value")) == "track";
            return track ? answer : recorded(std::move(answer));
        });
    });
    // The history and the kept session: their answers are the state as it is.
    static const struct {
        const char *path;
        json (Workbench::*work)(const json &);
    } historyRoutes[] = {
        {"/api/preset", &Workbench::applyPreset},
        {"/api/session/kept", &Workbench::answerKept},
    };
    for (const auto &route : historyRoutes) {
        auto work = route.work;
        server.Post(route.path, [&, work](const httplib::Request &req, httplib::Response &res) {
            withBody(req, res,
                     [&](const json &request) { return recorded((bench.*work)(request)); });
        });
    }
    static const struct {
        const char *path;
        json (Workbench::*work)();
    } plainRoutes[] = {
        {"/api/undo", &Workbench::undo},
        {"/api/redo", &Workbench::redo},
        {"/api/reset", &Workbench::reset},
    };
    for (const auto &route : plainRoutes) {
        auto work = route.work;
        bool isReset = std::string(route.path) == "/api/reset";
        server.Post(route.path,
                    [&, work, isReset](const httplib::Request &req, httplib::Response &res) {
                        withBody(req, res, [&](const json &) {
                            json answer = (bench.*work)();
                            return isReset ? recorded(std::move(answer)) : answer;
                        });
                    });
    }
    // The file the page's requester chose, for the set in the query.
    server.Post("/api/set-file", [&](const httplib::Request &req, httplib::Response &res) {
        std::optional<uint32_t> id = idFrom(json(req.get_param_value("id")));
        json request{{"id", id ? json(*id) : json()}, {"value", req.get_param_value("value")}};
        std::string fileName = req.get_param_value("name");
        onPanel(res, [&] { return recorded(bench.setFile(request, fileName, req.body)); });
    });
    server.Post("/api/scene/save", [&](const httplib::Request &req, httplib::Response &res) {
        answering(res, [&] {
            json request = requestJson(req, limits);
            std::string bytes = panelThread.call([&] { return bench.saveScene(request); });
            res.set_content(bytes, "application/zip");
            res.set_header("Content-Disposition", "attachment; filename=\"morvane-scene.zip\"");
        });
    });
    // An archive is read on the request's own thread: the panel thread takes
    // only its entries, and the page's other requests are answered meanwhile.
    server.Post("/api/scene/open", [&](const httplib::Request &req, httplib::Response &res) {
        std::string fileName = req.get_param_value("name");
        answering(res, [&] {
            // An archive is read here, on the request's own thread: the
            // panel thread only takes its entries.
            std::optional<std::vector<ArchiveEntry>> entries;
            if (looksLikeZip(req.body)) {
                entries.emplace();
                if (std::optional<std::string> reason =
                        readZip(req.body, options.maxUpload, *entries)) {
                    throw Refusal{400, *reason};
                }
            }
            answerJson(res, panelThread.call([&] {
                json answer = bench.openScene(req.body, entries);
                bench.opened(fileName);
                answer["opened"] = fileName;
                return recorded(std::move(answer));
            }));
        });
    });

    // The fit runs on the request's own thread, not the panel thread, and on
    // nothing but what the request gave; one at a time, so that imports do
    // not crowd the cores the preview renders on.
    std::mutex fitting;
    const uint64_t maxPixels =
        options.maxPixels != 0 ? options.maxPixels : hostsim::defaultMaxPixels;
    server.Post("/api/gradient/import", [&](const httplib::Request &req, httplib::Response &res) {
        answering(res, [&] {
            ImportSource source{req.get_param_value("name"), req.body, std::nullopt};
            if (req.has_param("row")) {
                source.row = parseNumber(req.get_param_value("row"));
                if (!source.row) {
                    throw Refusal{400, "the row is a number from 0 (top) to 1 (bottom), not " +
                                           shortEcho(req.get_param_value("row"))};
                }
            }
            std::lock_guard<std::mutex> lock(fitting);
            answerJson(res, importGradient(source, maxPixels));
        });
    });
    server.Post("/api/gradient/apply", [&](const httplib::Request &req, httplib::Response &res) {
        withBody(req, res,
                 [&](const json &request) { return recorded(bench.applyGradient(request)); });
    });
    server.Post("/api/gradient/export", [&](const httplib::Request &req, httplib::Response &res) {
        answering(res, [&] {
            json request = requestJson(req, limits);
            ExportedGradient file = panelThread.call([&] { return bench.exportGradient(request); });
            res.set_content(file.bytes, file.type.c_str());
            res.set_header("Content-Disposition", "attachment; filename=\"" + file.fileName + "\"");
        });
    });

    Bound bound = bindLocal(server, options.port);
    if (bound.port <= 0) {
        panelThread.call([&] { bench.stop(); });
        std::fprintf(stderr, "morvane-host: %s\n", bound.failure.c_str());
        return 1;
    }
    gate.port = bound.port;
    std::printf("morvane-host: serving %s at http://127.0.0.1:%d/ (Ctrl+C stops)\n",
                panelThread.call([&] { return bench.userName(); }).c_str(), gate.port);
    std::fflush(stdout);

    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    bool listened = server.listen_after_bind();
    // Wakes the waiter when the server stopped by itself.
    kill(getpid(), SIGTERM);
    waiter.join();
    panelThread.call([&] { bench.stop(); });
    return listened ? 0 : 1;
}

} // namespace tool