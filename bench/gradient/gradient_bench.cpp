// morvane_gradient_bench CORPUS [--samples N] [--each]: fits the colour-band
// node to every gradient of a corpus made by bench/gradient/fetch-corpus, on
// one thread, and prints per group the mean ΔE2000 of each fit (median, 90th
// percentile, worst) and its time (median, worst), then each colour map;
// --each also lists every fit of every group.
#include "tools/gradient/fit.h"
#include "tools/gradient/parse.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What one fit leaves behind: the file's stem, mean and largest colour error, seconds spent and
// the gradient's stop count. fitFolder fills one per parsed file, report reduces a group of them
// to a line, and main copies them into further groups, so one fit can count in several summaries.
struct Fitted {
    std::string name;
    double mean, max, seconds;
    int stops;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t i = size_t(std::max(0.0, std::ceil(p * double(v.size())) - 1.0));
    return v.empty() ? 0.0 : v[std::min(i, v.size() - 1)];
}

// A file that can't be opened reads as an empty string, which sourceOf in main relies on.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing folder yields no fits rather than an error, so a partly fetched corpus still runs. The
// extension includes its dot, and subfolders are not entered.
std::vector<Fitted> fitFolder(const fs::path &folder, const char *extension, int samples) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const auto &entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == extension) {
                files.push_back(entry.path());
            }
        }
    }
    // directory_iterator promises no order; sorting makes the rows come out alike on every run.
    std::sort(files.begin(), files.end());
    std::vector<Fitted> out;
    for (const fs::path &file : files) {
        gradient::Gradient g;
        if (common::Failure failure =
                gradient::parseGradientText(slurp(file), file.filename().string(), g)) {
            // A gradient that doesn't parse is named here and left out of the group's count and
            // percentiles.
            std::printf("  skipped %s: %s\n", file.filename().string().c_str(), failure->c_str());
            continue;
        }
        // The clock starts after reading and parsing, so the time is that of fitGradient alone.
        auto start = std::chrono::steady_clock::now();
        gradient::FitResult fit = gradient::fitGradient(g, samples, false);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.push_back({file.stem().string(), fit.error.mean, fit.error.max, seconds, g.stops});
    }
    return out;
}

// Errors and times are ranked apart, so the median time need not belong to the gradient with the
// median error. "worst" is the highest mean, not the highest max. An empty group prints 0 fits and
// zeros.
void report(const char *group, const std::string &source, const std::vector<Fitted> &fits) {
    std::vector<double> means, times;
    for (const Fitted &f : fits) {
        means.push_back(f.mean);
        times.push_back(f.seconds);
    }
    std::printf("%-13s %4zu fits  mean dE: median %6.3f  p90 %6.3f  worst %6.3f   time: median "
                "%4.0f ms  worst %5.0f ms   (%s)\n",
                group, fits.size(), percentile(means, 0.5), percentile(means, 0.9),
                percentile(means, 1.0), percentile(times, 0.5) * 1e3, percentile(times, 1.0) * 1e3,
                source.c_str());
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: morvane_gradient_bench CORPUS [--samples N] [--each]\n");
        return 2;
    }
    fs::path corpus = argv[1];
    int samples = 256;
    bool each = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // A trailing --samples with no value after it fails this test, and the default of 256
        // stands.
        if (arg == "--samples" && i + 1 < argc) {
            samples = std::atoi(argv[++i]);
        } else if (arg == "--each") {
            each = true;
        }
    }
    std::printf("fit at %d samples, one thread; corpus %s\n", samples, corpus.string().c_str());
    // Newlines are removed so that the source fits inside report's single line.
    auto sourceOf = [&](const char *folder) {
        std::string s = slurp(corpus / folder / "SOURCE");
        s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
        return s.empty() ? std::string("not fetched") : s;
    };
    // All fitting happens here, before any table, so the "skipped" lines appear above the
    // summaries. The segments, krita and cpt folders are read as .ggr files too.
    std::vector<Fitted> ggr = fitFolder(corpus / "ggr", ".ggr", samples);
    std::vector<Fitted> maps = fitFolder(corpus / "colormaps", ".json", samples);
    std::vector<Fitted> css = fitFolder(corpus / "css", ".css", samples);
    std::vector<Fitted> segments = fitFolder(corpus / "segments", ".ggr", samples);
    std::vector<Fitted> krita = fitFolder(corpus / "krita", ".ggr", samples);
    std::vector<Fitted> cpt = fitFolder(corpus / "cpt", ".ggr", samples);
    std::vector<Fitted> scales = fitFolder(corpus / "colormap", ".css", samples);
    std::vector<Fitted> fewStops, all;
    for (const auto *group : {&css, &scales}) {
        for (const Fitted &f : *group) {
            if (f.stops <= 5) {
                fewStops.push_back(f);
            }
        }
    }
    // fewStops stays out of this list: its fits are copies from css and scales, and would count
    // twice.
    for (const auto *group : {&ggr, &maps, &css, &segments, &krita, &cpt, &scales}) {
        all.insert(all.end(), group->begin(), group->end());
    }
    report("GIMP .ggr", sourceOf("ggr"), ggr);
    report("colour maps", sourceOf("colormaps"), maps);
    report("CSS", sourceOf("css"), css);
    report("mpl segments", sourceOf("segments"), segments);
    report("Krita .ggr", sourceOf("krita"), krita);
    report("GMT tables", sourceOf("cpt"), cpt);
    report("npm colormap", sourceOf("colormap"), scales);
    report("CSS <=5 stops", "CSS and npm colormap", fewStops);
    report("all", "", all);
    std::printf("\ncolour maps:\n");
    for (const Fitted &f : maps) {
        std::printf("  %-10s mean dE %6.3f  max %6.3f  %4.0f ms\n", f.name.c_str(), f.mean, f.max,
                    f.seconds * 1e3);
    }
    std::printf("\nworst GIMP gradients:\n");
    // Sorts a copy, because --each lists ggr later in file-name order.
    std::vector<Fitted> sorted = ggr;
    std::sort(sorted.begin(), sorted.end(),
              [](const Fitted &a, const Fitted &b) { return a.mean > b.mean; });
    for (size_t i = 0; i < sorted.size() && i < 10; ++i) {
        std::printf("  %-28s mean dE %6.3f  max %6.3f\n", sorted[i].name.c_str(), sorted[i].mean,
                    sorted[i].max);
    }
    if (each) {
        const std::pair<const char *, const std::vector<Fitted> *> groups[] = {
            {"ggr", &ggr},     {"colormaps", &maps}, {"css", &css},        {"segments", &segments},
            {"krita", &krita}, {"cpt", &cpt},        {"colormap", &scales}};
        std::printf("\nevery fit:\n");
        for (const auto &[folder, fits] : groups) {
            for (const Fitted &f : *fits) {
                std::printf("  %-10s %-32s mean dE %6.3f  max %6.3f  %4.0f ms\n", folder,
                            f.name.c_str(), f.mean, f.max, f.seconds * 1e3);
            }
        }
    }
    return 0;
}
