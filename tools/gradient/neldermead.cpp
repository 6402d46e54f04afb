/*
 * Minimises a function by moving a simplex of n + 1 points, using only the function's values. Each
 * round ranks the points, then replaces the worst by a reflected, expanded or contracted one, or
 * failing that pulls all the others towards the best. The arrays points and values run in parallel
 * and must change together. start needs at least one parameter, and step one entry for each.
 */
#include "tools/gradient/neldermead.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace gradient {

Minimum nelderMead(const std::function<double(const std::vector<double> &)> &f,
                   const std::vector<double> &start, const std::vector<double> &step,
                   int maxEvaluations, double tolerance) {
    const size_t n = start.size();
    // The usual coefficients: reflection, expansion, contraction, shrink.
    const double alpha = 1.0, gamma = 2.0, rho = 0.5, sigma = 0.5;
    std::vector<std::vector<double>> points(n + 1, start);
    std::vector<double> values(n + 1);
    int evaluations = 0;
    auto eval = [&](const std::vector<double> &x) {
        ++evaluations;
        double v = f(x);
        // NaN compares false with everything and would break the ordering the sort relies on; as
        // infinity it simply ranks last.
        return std::isnan(v) ? HUGE_VAL : v;
    };
    for (size_t i = 0; i < n; ++i) {
        points[i + 1][i] += step[i];
    }
    for (size_t i = 0; i <= n; ++i) {
        values[i] = eval(points[i]);
    }
    std::vector<size_t> order(n + 1);
    std::vector<double> centroid(n), trial(n), second(n);
    // Places out on the line through centroid and worst. With centroid 2 and worst 4, t = -1
    // reflects to 0, -2 expands to -2, and -0.5 or 0.5 contracts to 1 or 3.
    auto along = [&](double t, std::vector<double> &out, const std::vector<double> &worst) {
        for (size_t j = 0; j < n; ++j) {
            out[j] = centroid[j] + t * (worst[j] - centroid[j]);
        }
    };
    // The budget is tested once per round, so a round that ends in a shrink can pass it by up to n
    // + 1 evaluations.
    while (evaluations < maxEvaluations) {
        std::iota(order.begin(), order.end(), size_t(0));
        // A stable sort settles ties by index, which keeps the search repeatable.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return values[a] < values[b]; });
        size_t best = order[0], worst = order[n], nextWorst = order[n - 1];
        if (std::fabs(values[worst] - values[best]) <= tolerance) {
            break;
        }
        std::fill(centroid.begin(), centroid.end(), 0.0);
        for (size_t i = 0; i <= n; ++i) {
            if (i != worst) {
                for (size_t j = 0; j < n; ++j) {
                    centroid[j] += points[i][j] / double(n);
                }
            }
        }
        along(-alpha, trial, points[worst]);
        double reflected = eval(trial);
        if (reflected < values[best]) {
            along(-gamma, second, points[worst]);
            double expanded = eval(second);
            if (expanded < reflected) {
                points[worst] = second;
                values[worst] = expanded;
            } else {
                points[worst] = trial;
                values[worst] = reflected;
            }
            continue;
        }
        // Being better than the second worst is enough: the replaced point will not be the worst
        // again in the next round.
        if (reflected < values[nextWorst]) {
            points[worst] = trial;
            values[worst] = reflected;
            continue;
        }
        // Contract towards the better of the worst point and its reflection.
        bool outside = reflected < values[worst];
        along(outside ? -rho : rho, second, points[worst]);
        double contracted = eval(second);
        if (contracted < std::min(reflected, values[worst])) {
            points[worst] = second;
            values[worst] = contracted;
            continue;
        }
        // No point on the line helped, so the simplex halves around its best point, which keeps
        // its known value.
        for (size_t i = 0; i <= n; ++i) {
            if (i != best) {
                for (size_t j = 0; j < n; ++j) {
                    points[i][j] = points[best][j] + sigma * (points[i][j] - points[best][j]);
                }
                values[i] = eval(points[i]);
            }
        }
    }
    // The ranking dates from before the last replacement, so the best is looked up afresh.
    size_t best = size_t(std::min_element(values.begin(), values.end()) - values.begin());
    return Minimum{points[best], values[best], evaluations};
}

} // namespace gradient
