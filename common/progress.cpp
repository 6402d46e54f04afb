#include "common/progress.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#define write _write
#else
#include <unistd.h>
#endif

namespace common {

namespace {

std::atomic<bool> enabled{true};

// Work shorter than quietFor() shows nothing; the line is redrawn this often.
constexpr std::chrono::milliseconds redrawEvery(100);

// A second, or the seconds MORVANE_PROGRESS_AFTER gives; a value that is no
// number of seconds from 0 to a day keeps the second.
std::chrono::milliseconds quietFor() {
    std::chrono::milliseconds wait(1000);
    if (const char *text = std::getenv("MORVANE_PROGRESS_AFTER")) {
        char *end = nullptr;
        double seconds = std::strtod(text, &end);
        if (end != text && *end == '\0' && seconds >= 0.0 && seconds <= 86400.0) {
            wait = std::chrono::milliseconds(long(seconds * 1000.0));
        }
    }
    return wait;
}

// Straight to the descriptor, past stdio's locks: a process that forks
// while the line is drawn (the validator does) leaves its child none held.
void put(const char *line, int length) {
    if (length > 0) {
        size_t n = size_t(length) < 512 ? size_t(length) : 511;
        if (write(2, line, static_cast<unsigned>(n)) < 0) {
            // Nothing to do: the line is only a courtesy.
        }
    }
}

} // namespace

void Progress::setEnabled(bool on) {
    enabled = on;
}

bool Progress::onTerminal() {
    return isatty(fileno(stderr)) != 0;
}

Progress::Progress(std::string label, Share share)
    : label_(std::move(label)), share_(std::move(share)) {
    if (enabled && onTerminal()) {
        thread_ = std::thread([this]() { show(); });
    }
}

void Progress::show() {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(lock_);
    // With no wait, the line shows once even when the work ends first.
    std::chrono::milliseconds quiet = quietFor();
    if (quiet.count() > 0 && wake_.wait_for(hold, quiet, [this]() { return finished_; })) {
        return;
    }
    char line[512];
    do {
        double share = share_ ? share_() : -1.0;
        long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
        if (share >= 0.0) {
            put(line, std::snprintf(line, sizeof line, "\r%s: %3d%%", label_.c_str(),
                                    int(share * 100.0)));
        } else {
            put(line, std::snprintf(line, sizeof line, "\r%s: %ld s", label_.c_str(), seconds));
        }
    } while (!wake_.wait_for(hold, redrawEvery, [this]() { return finished_; }));
    // Erased: spaces over the line, then back to its start.
    put(line, std::snprintf(line, sizeof line, "\r%*s\r", int(label_.size() + 8), ""));
}

void Progress::finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        finished_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace common
