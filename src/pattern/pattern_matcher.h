// PatternMatcher: a regular expression in the dialect of the VBScript regular
// expression object, matched over characters (ICU regex over UTF-16). Texts in
// and out are GBK; a Chinese character is one character to the pattern and
// "\uhhhh" names a Unicode code point. "." does not match line ends.
//
// A copy shares the compiled expression and the last result with the original
// (both are immutable); create and execute on one copy replace only that
// copy's references. One matcher is used on one thread at a time.
//
// Patterns made of literals and lazy gaps (see search_plan.h) are searched in
// time linear in the text.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/search_end.h"

namespace caixing::pattern {

class PatternMatcher {
public:
    // Drops the previous expression and result and compiles the pattern with
    // the options (IgnoreCase: case-blind; Multiline: "^" and "$" also match at
    // line breaks; Global: execute and replace act on every match, else on the
    // first only). matchCount() is 0 afterwards. False when the pattern does
    // not compile: then execute finds nothing and every text read is empty.
    bool create(std::string_view pattern, bool ignoreCase = true, bool multiline = true,
                bool global = true);

    // The pattern text as set by the last successful create; empty without one.
    std::string pattern() const;

    // The text with the matches (every one when Global, else the first)
    // replaced. In the replacement "$1".."$99" stand for a group, "$&" for the
    // match, "$`" and "$'" for the text before and after it, "$$" for "$";
    // anything else is literal. Empty without a compiled expression. Should
    // the search end early (lastEnd), the rest of the text stays as it is.
    std::string replace(std::string_view text, std::string_view replacement);

    // Searches the text (every match when Global, else the first) and keeps the
    // result in place of the previous one. Returns the number of matches.
    // When the engine gives up or the stop flag turns true, the matches found
    // until then are kept and lastEnd() says so.
    int execute(std::string_view text);

    // A flag that ends execute and replace early once it is true (none: never).
    // Kept across create; copies share it.
    void setStopFlag(std::shared_ptr<const std::atomic<bool>> stop) { stop_ = std::move(stop); }
    // How the last execute or replace ended.
    SearchEnd lastEnd() const { return lastEnd_; }

    // Reads of the last execute; n and k are 1-based. Out of range: 0 / empty.
    int matchCount() const;
    std::string matchText(int n) const;
    // Group k of match n; empty when the group took no part in the match.
    std::string subMatchText(int n, int k) const;
    // The number of groups of the first match; 0 when nothing was found.
    int subMatchCount() const;

private:
    struct Compiled;
    struct Match {
        std::string value;
        std::vector<std::string> groups;
    };
    std::shared_ptr<const Compiled> regex_;
    std::shared_ptr<const std::vector<Match>> matches_;
    int count_ = 0;
    std::shared_ptr<const std::atomic<bool>> stop_;
    SearchEnd lastEnd_ = SearchEnd::Complete;
};

}  // namespace caixing::pattern
