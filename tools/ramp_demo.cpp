// Prints the colours that a new colour-band node gives for Input = 0, 0.1,
// ... 1.0, evaluated through the stand-in host.
#include "hostsim/host.h"
#include "module/services.h"
#include "ramp/colorband.h"

#include <charconv>
#include <cstdio>

// Shortest text that reads back as the same double, so 1.0 gives "1"; to_chars writes no
// terminator, hence the end pointer.
static std::string number(double v) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

int main() {
    hostsim::Host host;
    if (acquireNodeServices(hostServices, host.global()) != 0) {
        std::fprintf(stderr, "ramp-demo: the stand-in host lacks a node service\n");
        return 1;
    }
    hostsim::NodeServices &nodes = host.nodes();
    nodes.setRecording(false);
    hostsim::Node &node = nodes.createNode(colorBandCreate);
    std::printf("Morvane, a new colour-band node:\n");
    for (int i = 0; i <= 10; ++i) {
        // Dividing keeps each step exact to print: i = 3 gives 0.3, where adding 0.1 three times
        // would print 0.30000000000000004.
        double t = i / 10.0;
        nodes.connect(node, "Input", t);
        hostsim::Color c = nodes.evaluate(node, colorBandEvaluate);
        // The temporary strings live until printf returns, so their c_str() pointers stay valid.
        std::printf("Input %-4s -> %s %s %s\n", number(t).c_str(), number(c[0]).c_str(),
                    number(c[1]).c_str(), number(c[2]).c_str());
    }
    colorBandDestroy(node.instance);
    return 0;
}
