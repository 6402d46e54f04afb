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
    void (*writeU4)(SceneOutput &out, uint32_t value);
    void (*writeFP)(SceneOutput &out, float value);
    void (*writeStr)(SceneOutput &out, const char *text);
    // Closes the innermost open block and takes it off out.open.
    void (*endBlk)(SceneOutput &out);
    // Ends what is left open with no block around it.
    void (*finish)(SceneOutput &out);
    LWID (*findBlk)(SceneInput &in, const LWBlockIdent *table);
    // Leaves the innermost entered block, errors or not; called with one
    // entered.
    void (*leaveBlk)(SceneInput &in);
    int (*readU4)(SceneInput &in, uint32_t *values, int count);
    int (*readFP)(SceneInput &in, float *values, int count);
    // text is already terminated.
    int (*readStr)(SceneInput &in, char *text, int length);
};

extern const SceneFraming binaryFraming;
extern const SceneFraming textFraming;

} // namespace hostsim

#endif
