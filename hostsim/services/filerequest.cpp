/*
 * Answers file requests with an outcome scripted beforehand instead of opening a dialog. Scripting
 * an outcome also offers the service in the registry, and withhold takes the offer back. The
 * service function gets no object with the call, so it finds the scripted one through the current
 * Host, whose run logs the request and then writes the outcome into it.
 */
#include "hostsim/services/filerequest.h"

#include "hostsim/services/host.h"

#include <string.h>

namespace hostsim {

namespace {

int fileRequestFunction(int version, LWFileReqLocal *request) {
    Host *host = Host::current();
    return host != nullptr ? host->fileRequest().run(version, request) : 1;
}

// Copies text into a buffer of size bytes, cut and terminated.
void fill(char *buffer, int size, const std::string &text) {
    // Also keeps size_t(size) - 1 below from wrapping round when size is 0.
    if (buffer == nullptr || size <= 0) {
        return;
    }
    // With size 8, a text of 12 bytes gives n = 7 and the terminator lands in the last byte,
    // buffer[7].
    size_t n = text.size() < size_t(size) - 1 ? text.size() : size_t(size) - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string textOf(const char *text) {
    return text != nullptr ? text : "";
}

} // namespace

void FileRequest::script(Outcome outcome) {
    outcome_ = outcome;
    registry_.offer("File Request 2", reinterpret_cast<void *>(fileRequestFunction));
}

void FileRequest::choose(const std::string &path) {
    chosen_ = path;
    script(Outcome::Choose);
}

void FileRequest::cancel() {
    script(Outcome::Cancel);
}

void FileRequest::failToRun() {
    script(Outcome::Fail);
}

void FileRequest::withhold() {
    registry_.withhold("File Request 2");
}

int FileRequest::run(int version, LWFileReqLocal *request) {
    // Copied before the outcome is applied, since result and both name buffers may be overwritten
    // below.
    FileRequestRecord seen;
    seen.version = version;
    seen.reqType = request->reqType;
    seen.result = request->result;
    seen.title = textOf(request->title);
    seen.fileType = textOf(request->fileType);
    seen.path = textOf(request->path);
    seen.baseNameEmpty = request->baseName != nullptr && request->baseName[0] == '\0';
    seen.fullNameEmpty = request->fullName != nullptr && request->fullName[0] == '\0';
    seen.bufLen = request->bufLen;
    seen.pickNameNull = request->pickName == nullptr;
    requests_.push_back(seen);

    switch (outcome_) {
    case Outcome::Fail:
        return 1;
    case Outcome::Cancel:
        request->result = 0;
        return 0;
    case Outcome::Choose:
        break;
    }
    // For "/a/b.x" cut is 2, so the base name is "b.x"; without a separator the whole path serves.
    size_t cut = chosen_.find_last_of("/\\");
    fill(request->fullName, request->bufLen, chosen_);
    fill(request->baseName, request->bufLen,
         cut == std::string::npos ? chosen_ : chosen_.substr(cut + 1));
    request->result = 1;
    return 0;
}

} // namespace hostsim
