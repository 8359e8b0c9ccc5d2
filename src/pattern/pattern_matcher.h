// PatternMatcher: a regular expression in the dialect of the VBScript regular
// expression object, matched over characters (ICU regex over UTF-16). Texts in
// and out are GBK; a Chinese character is one character to the pattern and
// "\uhhhh" names a Unicode code point. "." does not match line ends.
//
// A copy shares the compiled expression and the last result with the original
// (both are immutable); create and execute on one copy replace only that
// copy's references. One matcher is used on one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // anything else is literal. Empty without a compiled expression.
    std::string replace(std::string_view text, std::string_view replacement);

    // Searches the text (every match when Global, else the first) and keeps the
    // result in place of the previous one. Returns the number of matches.
    int execute(std::string_view text);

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
};

}  // namespace caixing::pattern
