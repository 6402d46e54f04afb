// Progress of long work, shared by the tools: one line on standard error,
// "rendering out.png: 42%", or the seconds so far when the share done is not
// known ("checking host-slots: 3 s"). It shows only once the work has run a
// second, so short work stays quiet, and only when standard error is a
// terminal: a pipe or a file gets nothing. MORVANE_PROGRESS_AFTER, in
// seconds, sets another wait (0 shows every line at once: tests need not
// outlast the second). The line is redrawn ten times a
// second from a thread of its own and erased when the work ends, so what is
// printed next starts on a clean line.
#ifndef MORVANE_COMMON_PROGRESS_H
#define MORVANE_COMMON_PROGRESS_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace common {

class Progress {
public:
    // The share done, 0 to 1; negative while it is not known.
    using Share = std::function<double()>;

    explicit Progress(std::string label, Share share = nullptr);
    ~Progress() { finish(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Ends the line; later calls do nothing.
    void finish();

    // Off for every later Progress (-q), and whether standard error is a
    // terminal, which it must be for any to show.
    static void setEnabled(bool on);
    static bool onTerminal();

private:
    void show();

    std::string label_;
    Share share_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace common

#endif
