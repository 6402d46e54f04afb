#include "hostsim/scene/scenestate.h"

#include "hostsim/services/hostcalls.h"

#include <type_traits>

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
    serve<write>(state_, &LWSaveState::write, saveStateLayout);
    serve<writeInts<char, true>>(state_, &LWSaveState::writeI1, saveStateLayout);
    serve<writeInts<short, true>>(state_, &LWSaveState::writeI2, saveStateLayout);
    serve<writeInts<int, true>>(state_, &LWSaveState::writeI4, saveStateLayout);
    serve<writeInts<unsigned char, false>>(state_, &LWSaveState::writeU1, saveStateLayout);
    serve<writeInts<unsigned short, false>>(state_, &LWSaveState::writeU2, saveStateLayout);
    serve<writeInts<uint32_t, false>>(state_, &LWSaveState::writeU4, saveStateLayout);
    serve<writeFloats<float>>(state_, &LWSaveState::writeFP, saveStateLayout);
    serve<writeStr>(state_, &LWSaveState::writeStr, saveStateLayout);
    serve<writeID>(state_, &LWSaveState::writeID, saveStateLayout);
    serve<beginBlk>(state_, &LWSaveState::beginBlk, saveStateLayout);
    serve<endBlk>(state_, &LWSaveState::endBlk, saveStateLayout);
    serve<openBlocks>(state_, &LWSaveState::depth, saveStateLayout);
    serve<writeFloats<double>>(state_, &LWSaveState::writeDP, saveStateLayout);
}

void SceneWriter::write(void *self, const char *bytes, int length) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    if (bytes != nullptr) {
        w.framing_->write(w.out_, bytes, length > 0 ? size_t(length) : 0);
    }
}

template <typename T, bool Signed>
void SceneWriter::writeInts(void *self, const T *values, int count) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    for (int i = 0; values != nullptr && i < count; ++i) {
        // A char is signed here whatever the compiler takes it for.
        int64_t value = Signed ? int64_t(std::make_signed_t<T>(values[i]))
                               : int64_t(std::make_unsigned_t<T>(values[i]));
        w.framing_->writeInt(w.out_, value, int(sizeof(T)));
    }
}

template <typename T>
void SceneWriter::writeFloats(void *self, const T *values, int count) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    for (int i = 0; values != nullptr && i < count; ++i) {
        if constexpr (sizeof(T) == 4) {
            w.framing_->writeFP(w.out_, values[i]);
        } else {
            w.framing_->writeDP(w.out_, values[i]);
        }
    }
}

void SceneWriter::writeStr(void *self, const char *text) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    w.framing_->writeStr(w.out_, text != nullptr ? text : "");
}

void SceneWriter::writeID(void *self, const LWBlockIdent *id) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    if (id != nullptr) {
        w.framing_->writeID(w.out_, id);
    }
}

void SceneWriter::beginBlk(void *self, const LWBlockIdent *block, int leaf) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    w.framing_->beginBlk(w.out_, block, leaf != 0);
}

void SceneWriter::endBlk(void *self) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    if (!w.out_.open.empty()) {
        w.framing_->endBlk(w.out_);
    }
}

int SceneWriter::openBlocks(void *self) {
    return int(static_cast<SceneWriter *>(self)->out_.open.size());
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
    serve<read>(state_, &LWLoadState::read, loadStateLayout);
    serve<readInts<char, true>>(state_, &LWLoadState::readI1, loadStateLayout);
    serve<readInts<short, true>>(state_, &LWLoadState::readI2, loadStateLayout);
    serve<readInts<int, true>>(state_, &LWLoadState::readI4, loadStateLayout);
    serve<readInts<unsigned char, false>>(state_, &LWLoadState::readU1, loadStateLayout);
    serve<readInts<unsigned short, false>>(state_, &LWLoadState::readU2, loadStateLayout);
    serve<readInts<uint32_t, false>>(state_, &LWLoadState::readU4, loadStateLayout);
    serve<readFP>(state_, &LWLoadState::readFP, loadStateLayout);
    serve<readStr>(state_, &LWLoadState::readStr, loadStateLayout);
    serve<readID>(state_, &LWLoadState::readID, loadStateLayout);
    serve<findBlk>(state_, &LWLoadState::findBlk, loadStateLayout);
    serve<endBlk>(state_, &LWLoadState::endBlk, loadStateLayout);
    serve<openBlocks>(state_, &LWLoadState::depth, loadStateLayout);
    serve<readDP>(state_, &LWLoadState::readDP, loadStateLayout);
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

int SceneReader::openBlocks(void *self) {
    return int(static_cast<SceneReader *>(self)->in_.open.size());
}

int SceneReader::read(void *self, char *buffer, int length) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    if (!r.in_.error.empty() || r.in_.open.empty()) {
        return -1;
    }
    return r.canRead(buffer, length) ? r.framing_->read(r.in_, buffer, length) : 0;
}

template <typename T, bool Signed>
int SceneReader::readInts(void *self, T *values, int count) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    return r.canRead(values, count)
               ? r.framing_->readInt(r.in_, values, count, int(sizeof(T)), Signed)
               : 0;
}

int SceneReader::readFP(void *self, float *values, int count) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    return r.canRead(values, count) ? r.framing_->readFP(r.in_, values, count) : 0;
}

int SceneReader::readDP(void *self, double *values, int count) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    return r.canRead(values, count) ? r.framing_->readDP(r.in_, values, count) : 0;
}

int SceneReader::readStr(void *self, char *text, int length) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    if (text != nullptr && length > 0) {
        text[0] = '\0';
    }
    return r.canRead(text, length) ? r.framing_->readStr(r.in_, text, length) : 0;
}

LWID SceneReader::readID(void *self, const LWBlockIdent *table) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    return r.canRead(table, 1) ? r.framing_->readID(r.in_, table) : 0;
}

} // namespace hostsim
