// The one summary line per figure that scripts/bench collects:
//   BENCH <name> ours=<x> reference=<y> ratio=<r> goal=<g> met|missed
// Every figure is "lower is better". A name that ends in a unit (_ms, _s) sets
// its goal on ours itself; any other name sets it on the ratio ours / reference.
#pragma once

#include <cstdio>
#include <string_view>

namespace caixing::bench {

inline bool goalOnOurs(std::string_view name) {
    return name.ends_with("_ms") || name.ends_with("_s") || name.ends_with("_s_per_page");
}

// Prints the line and returns whether the goal was met.
inline bool benchLine(std::string_view name, double ours, double reference, double goal) {
    const double ratio = reference > 0 ? ours / reference : 0.0;
    const bool met = (goalOnOurs(name) ? ours : ratio) <= goal;
    std::printf("BENCH %.*s ours=%.4g reference=%.4g ratio=%.3f goal=%g %s\n", static_cast<int>(name.size()),
                name.data(), ours, reference, ratio, goal, met ? "met" : "missed");
    std::fflush(stdout);
    return met;
}

}  // namespace caixing::bench
