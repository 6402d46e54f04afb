#include "hostsim/scene/scenestate.h"

#include "hostsim/services/hostcalls.h"

namespace hostsim {

namespace {

const SceneFraming &framingOf(SceneForm form) {
    return form == SceneForm::Binary ? binaryFraming : textFraming;
}

} // namespace

void SceneOutput::put(const void *data, size_t size) {
    const unsigned char *from = static_cast<const unsigned char *>(data);
    bytes.insert(bytes.end(), from, from + size);
}

void SceneInput::fail(const std::string &what) {
    if (error.empty()) {
        error = std::string(form) + ": " + what + " at byte " + std::to_string(pos);
    }
}

// ---- writing ----

SceneWriter::SceneWriter(SceneForm form) : framing_(&framingOf(form)) {
    state_.ioMode = framing_->ioMode;
    state_.writeData = this;
    armTraps(&state_, saveStateLayout);
    serve<writeU4>(state_, &LWSaveState::writeU4, saveStateLayout);
    serve<writeFP>(state_, &LWSaveState::writeFP, saveStateLayout);
    serve<writeStr>(state_, &LWSaveState::writeStr, saveStateLayout);
    serve<beginBlk>(state_, &LWSaveState::beginBlk, saveStateLayout);
    serve<endBlk>(state_, &LWSaveState::endBlk, saveStateLayout);
}

void SceneWriter::beginBlk(void *self, const LWBlockIdent *block, int leaf) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    w.framing_->beginBlk(w.out_, block, leaf != 0);
}

void SceneWriter::writeU4(void *self, const uint32_t *values, int count) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    for (int i = 0; values != nullptr && i < count; ++i) {
        w.framing_->writeU4(w.out_, values[i]);
    }
}

void SceneWriter::writeFP(void *self, const float *values, int count) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    for (int i = 0; values != nullptr && i < count; ++i) {
        w.framing_->writeFP(w.out_, values[i]);
    }
}

void SceneWriter::writeStr(void *self, const char *text) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    w.framing_->writeStr(w.out_, text != nullptr ? text : "");
}

void SceneWriter::endBlk(void *self) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    if (!w.out_.open.empty()) {
        w.framing_->endBlk(w.out_);
    }
}

std::vector<unsigned char> SceneWriter::bytes() const {
    SceneOutput closed = out_;
    while (!closed.open.empty()) {
        framing_->endBlk(closed);
    }
    framing_->finish(closed);
    return closed.bytes;
}

// ---- reading ----

SceneReader::SceneReader(SceneForm form, const unsigned char *data, size_t size)
    : framing_(&framingOf(form)) {
    in_.form = framing_->name;
    in_.data = data;
    in_.size = data != nullptr ? size : 0;
    state_.ioMode = framing_->ioMode;
    state_.readData = this;
    armTraps(&state_, loadStateLayout);
    serve<readU4>(state_, &LWLoadState::readU4, loadStateLayout);
    serve<readFP>(state_, &LWLoadState::readFP, loadStateLayout);
    serve<readStr>(state_, &LWLoadState::readStr, loadStateLayout);
    serve<findBlk>(state_, &LWLoadState::findBlk, loadStateLayout);
    serve<endBlk>(state_, &LWLoadState::endBlk, loadStateLayout);
}

bool SceneReader::canRead(const void *buffer, int count) const {
    return in_.error.empty() && !in_.open.empty() && buffer != nullptr && count > 0;
}

LWID SceneReader::findBlk(void *self, const LWBlockIdent *table) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    return r.in_.error.empty() ? r.framing_->findBlk(r.in_, table) : 0;
}

void SceneReader::endBlk(void *self) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    if (!r.in_.open.empty()) {
        r.framing_->leaveBlk(r.in_);
    }
}

int SceneReader::readU4(void *self, uint32_t *values, int count) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    return r.canRead(values, count) ? r.framing_->readU4(r.in_, values, count) : 0;
}

int SceneReader::readFP(void *self, float *values, int count) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    return r.canRead(values, count) ? r.framing_->readFP(r.in_, values, count) : 0;
}

int SceneReader::readStr(void *self, char *text, int length) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    if (text != nullptr && length > 0) {
        text[0] = '\0';
    }
    return r.canRead(text, length) ? r.framing_->readStr(r.in_, text, length) : 0;
}

} // namespace hostsim
