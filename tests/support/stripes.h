// The tool tests' image: five stripes of two pixels each, one colour per
// column the image-ramp node samples.
#ifndef MORVANE_TESTS_TOOL_STRIPES_H
#define MORVANE_TESTS_TOOL_STRIPES_H

#include "tools/morvane-host/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline void writeStripes(const std::string &path) {
    const unsigned char stripes[5][3] = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
    std::vector<unsigned char> rgb;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 10; ++x) {
            rgb.insert(rgb.end(), stripes[x / 2], stripes[x / 2] + 3);
        }
    }
    common::Failure failure = tool::writePng(path, 10, 4, rgb);
    ASSERT_FALSE(failure) << *failure;
}

#endif
