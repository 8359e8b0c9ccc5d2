// Helpers of the search plan tests: the program's patterns, texts made of their
// pieces, and the comparison of a search with and without plans.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pattern/search_plan.h"

namespace caixing::pattern::plansupport {

struct ProgramPattern {
    std::string pattern;
    detail::Dialect dialect;  // Units: PatternMatcher; Bytes: TextPattern
};

// Every pattern the program runs over page and description text.
const std::vector<ProgramPattern>& programPatterns();

// Pieces to build texts from: the pattern's literals whole, cut in two and in
// other case, and the characters that sit between them in pages.
std::vector<std::string> tokensOf(const std::string& pattern, detail::Dialect dialect);

// Runs the pattern over the text with plans and with the engine alone (search,
// and replacement with a few replacement texts); on the first difference adds
// a test failure and returns false.
bool sameWithAndWithoutPlans(const ProgramPattern& p, std::string_view text);

// Switches plans off for its lifetime.
class EngineAlone {
public:
    EngineAlone() { detail::setPlansEnabled(false); }
    ~EngineAlone() { detail::setPlansEnabled(true); }
    EngineAlone(const EngineAlone&) = delete;
    EngineAlone& operator=(const EngineAlone&) = delete;
};

}  // namespace caixing::pattern::plansupport
