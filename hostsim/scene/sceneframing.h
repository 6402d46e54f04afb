// One framing of scene data: its writer and its reader, as a table of
// functions over the state that SceneWriter and SceneReader keep. The
// framings themselves are described in scenestate.h; scenebinary.cpp and
// scenetext.cpp each hold one.
#ifndef MORVANE_HOSTSIM_SCENEFRAMING_H
#define MORVANE_HOSTSIM_SCENEFRAMING_H

#include "module/host/lwhost.h"

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace hostsim {

// What a writer has written so far.
struct SceneOutput {
    struct Open {
        size_t lengthAt; // binary: where the length goes
        bool leaf;       // text: how the block ends
    };
    std::vector<unsigned char> bytes;
    std::vector<Open> open;
    bool valueLine = false; // text: a line of values is being written

    void put(const void *data, size_t size);
};

// Where a reader has got to in its data.
struct SceneInput {
    struct Open {
        size_t end;     // binary: where the block's content ends
        bool leaf;      // text: a leaf's values run to the end of its line
        bool valueLine; // text: reading a line of values in a non-leaf block
    };
    const char *form; // names the framing in errors
    const unsigned char *data;
    size_t size;
    size_t pos = 0;
    std::vector<Open> open;
    std::string error;

    // Keeps the first error, with the place it was found.
    void fail(const std::string &what);
};

// The save and load state functions of one framing. The writer's take values
// one at a time, and texts never null. findBlk and the reads are called only
// while no error has been found; the reads only inside a block, with a buffer
// and count that hold at least one value.
struct SceneFraming {
    const char *name; // "binary scene data": errors start with it
    int ioMode;       // the states' ioMode
    void (*beginBlk)(SceneOutput &out, const LWBlockIdent *block, bool leaf);
    // An integer of size bytes (1, 2 or 4), negative only when it is signed.
    void (*writeInt)(SceneOutput &out, int64_t value, int size);
    void (*writeFP)(SceneOutput &out, float value);
    void (*writeDP)(SceneOutput &out, double value);
    void (*writeStr)(SceneOutput &out, const char *text);
    // The block ident's ID (binary) or token (text).
    void (*writeID)(SceneOutput &out, const LWBlockIdent *id);
    // length bytes as they are; text takes the bytes up to the first zero
    // byte, whatever the length.
    void (*write)(SceneOutput &out, const char *bytes, size_t length);
    // Closes the innermost open block and takes it off out.open.
    void (*endBlk)(SceneOutput &out);
    // Ends what is left open with no block around it.
    void (*finish)(SceneOutput &out);
    LWID (*findBlk)(SceneInput &in, const LWBlockIdent *table);
    // Leaves the innermost entered block, errors or not; called with one
    // entered.
    void (*leaveBlk)(SceneInput &in);
    // count integers of size bytes each into values, an array of them; text
    // takes only numbers in the range of that size and signedness.
    int (*readInt)(SceneInput &in, void *values, int count, int size, bool isSigned);
    int (*readFP)(SceneInput &in, float *values, int count);
    int (*readDP)(SceneInput &in, double *values, int count);
    // text is already terminated.
    int (*readStr)(SceneInput &in, char *text, int length);
    // The table's ID for the one read, 0 when the table lacks it.
    LWID (*readID)(SceneInput &in, const LWBlockIdent *table);
    // Bytes into buffer, unterminated: how many, or -1 when none are left.
    int (*read)(SceneInput &in, char *buffer, int length);
};

extern const SceneFraming binaryFraming;
extern const SceneFraming textFraming;

} // namespace hostsim

#endif
