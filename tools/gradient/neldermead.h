// A compact Nelder-Mead minimiser: derivative-free, for the few parameters
// of a fit whose error has kinks (key order, clamped colours).
#ifndef MORVANE_TOOLS_GRADIENT_NELDERMEAD_H
#define MORVANE_TOOLS_GRADIENT_NELDERMEAD_H

#include <functional>
#include <vector>

namespace gradient {

struct Minimum {
    std::vector<double> x;
    double value;
    int evaluations;
};

// Starts from a simplex of start and start + step along each axis; stops
// after maxEvaluations, or when the simplex's values lie within tolerance
// of each other.
Minimum nelderMead(const std::function<double(const std::vector<double> &)> &f,
                   const std::vector<double> &start, const std::vector<double> &step,
                   int maxEvaluations, double tolerance);

} // namespace gradient

#endif
