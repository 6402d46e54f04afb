// Arbitrary bytes as binary scene data, loaded by both nodes.
#include "fuzz/fuzzscene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzscene::loadEverything(hostsim::SceneForm::Binary, data, size);
    return 0;
}
