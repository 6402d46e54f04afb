// morvane-host render: a picture of the node, Input driven by a pattern.
#include "tools/morvane-host/commands/command.h"

#include "common/filewrite.h"
#include "common/progress.h"
#include "tools/morvane-host/patterns.h"
#include "tools/morvane-host/picture.h"
#include "tools/morvane-host/render.h"
#include "tools/morvane-host/values.h"

#include <atomic>
#include <thread>

namespace tool::cli {

namespace {

// Each side of a rendered picture, at most.
const int maxSide = 16384;
// Render threads, at most.
const int maxThreads = 1024;

void addRenderOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    addInputOutputOptions(cmd, o);
    addOutOption(cmd, o,
                 "the picture: .png, .bmp, .tga, .jpg, or .hdr (floats); - for "
                 "standard output (PNG)")
        ->required();
    addForceFlag(cmd, o);
    cmd.add_option("--size", o.size, "WxH, or N for NxN (default 256x64)")->type_name("SIZE");
    cmd.add_option("--pattern", o.pattern, "ramp, radial or noise (default ramp)")
        ->type_name("NAME");
    cmd.add_option("--threads", o.threads,
                   "threads that render and encode, 1 to 1024 (default: one per core)")
        ->type_name("N")
        ->check(decimal(1, maxThreads, "needs a count from 1 to 1024"));
}

// The rows, then the writing of the file, which the last tenth stands for.
int renderPicture(Session &session, const Options &o, int width, int height, int threads,
                  PictureType type, Pattern pattern) {
    RenderJob job{width, height, threads, pattern};
    std::atomic<int> doneRows{0};
    common::Failure failure;
    Clock::time_point started = Clock::now();
    common::Progress progress("rendering " + o.out, [&]() { return doneRows * 0.9 / height; });
    Samples samples = type == PictureType::Hdr ? Samples::Rgbe : Samples::Rgb8;
    // --threads bounds all of the command's work, the encoding too: one
    // thread asked for is one thread used. The render threads encode the
    // picture's strips as their rows come in.
    StripEncoder encoder(type, width, height, threads);
    std::unique_ptr<unsigned char[]> pixels = render(session, job, samples, &doneRows, &encoder);
    Clock::time_point rendered = Clock::now();
    failure = writePicture(o.out, encoder, pixels.get());
    pixels.reset();
    progress.finish();
    printTiming("rendering the picture (and encoding PNG and HDR strips)", started, rendered);
    printTiming("encoding the rest and writing the picture", rendered);
    return failure ? failWith(*failure) : 0;
}

int runRender(const Run &r) {
    // Checked before anything runs, so that a wrong option writes nothing.
    const Options &o = r.o;
    int width = 0, height = 0;
    PictureType type = PictureType::Png;
    Pattern pattern = Pattern::Ramp;
    if (!parseSize(o.size, maxSide, width, height)) {
        printError("--size needs WxH or N, each from 1 to " + std::to_string(maxSide) + ", not " +
                   quote(o.size));
        return misused;
    }
    if (o.out != common::standardOutputPath && !pictureTypeOf(o.out, type) && !o.force) {
        printError(quote(o.out) + ": unknown picture type (use " + pictureExtensions +
                   ", or --force to write a PNG)");
        return misused;
    }
    if (!outputAllowed(o, o.out, pictureOutput()) || !binaryOutputAllowed(o, "picture")) {
        return misused;
    }
    if (!parsePattern(o.pattern, pattern)) {
        printError("--pattern needs ramp, radial or noise, not " + quote(o.pattern));
        return misused;
    }
    if (connectsInput(o)) {
        std::string input = o.input.empty() ? "Input" : o.input;
        printError("render drives " + input + " by its pattern: --connect " + input +
                   " is for eval, show, save and serve");
        return misused;
    }
    Session session(o.build, o.host);
    int status = 0;
    if (!setUp(session, r, status)) {
        return status;
    }
    hintNoImage(session);
    int threads = o.threads != 0 ? o.threads : int(std::thread::hardware_concurrency());
    return renderPicture(session, o, width, height, threads, type, pattern);
}

} // namespace

const Command renderCommand{"render", "a picture of the node, Input driven by a pattern",
                            addRenderOptions, runRender};

} // namespace tool::cli
