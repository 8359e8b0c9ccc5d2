// How a search over a text ended, for callers that must tell an incomplete
// result from a complete one.
#pragma once

namespace caixing::pattern {

enum class SearchEnd {
    Complete,  // the whole text was searched
    GaveUp,    // the engine gave up (its complexity, stack or memory limit)
    Stopped,   // the caller's stop flag turned true
};

}  // namespace caixing::pattern
