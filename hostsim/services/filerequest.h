// The host's "File Request 2" service. A test scripts what the requester
// does; until then the host does not offer it. Every request record it was
// handed is kept, as it was on entry.
#ifndef MORVANE_HOSTSIM_FILEREQUEST_H
#define MORVANE_HOSTSIM_FILEREQUEST_H

#include "module/host/lwhost.h"

#include <string>
#include <vector>

namespace hostsim {

class Registry;

// One request as the requester found it.
struct FileRequestRecord {
    int version = 0;
    int reqType = 0;
    int result = 0;
    std::string title;    // "" for null
    std::string fileType; // "" for null
    std::string path;     // the start directory
    bool baseNameEmpty = false;
    bool fullNameEmpty = false;
    int bufLen = 0;
    bool pickNameNull = false;
};

class FileRequest {
public:
    explicit FileRequest(Registry &registry) : registry_(registry) {}
    FileRequest(const FileRequest &) = delete;
    FileRequest &operator=(const FileRequest &) = delete;

    // The user picks path: result 1, path in fullName, its last part in
    // baseName, each cut to bufLen - 1 bytes.
    void choose(const std::string &path);
    // The user leaves without a file: result 0.
    void cancel();
    // The requester cannot open: the call returns non-zero.
    void failToRun();
    // Not offered any longer.
    void withhold();

    const std::vector<FileRequestRecord> &requests() const { return requests_; }
    // Called by the service function.
    int run(int version, LWFileReqLocal *request);

private:
    enum class Outcome { Choose, Cancel, Fail };
    void script(Outcome outcome);

    Registry &registry_;
    Outcome outcome_ = Outcome::Cancel;
    std::string chosen_;
    std::vector<FileRequestRecord> requests_;
};

} // namespace hostsim

#endif
