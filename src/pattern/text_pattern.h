// TextPattern: a Perl-syntax regular expression (Boost.Regex) matched directly
// against GBK bytes. A double-byte character is two bytes to the expression, so a
// pattern may match inside one (a trail byte can be "\" or a Latin letter); that
// is how the listing pages and the hyperlink pass expect it to behave.
//
// Default Perl behaviour applies: "." also matches line breaks, "^" and "$" also
// match at line breaks. Only ASCII letters fold when matching without case.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/search_end.h"

namespace caixing::pattern {

// One search result. groups[0] is the whole match, groups[k] capture group k.
// Offsets and lengths count bytes of the text that was searched; the result is
// read back against that same, unchanged text.
struct TextMatch {
    struct Group {
        std::size_t offset = 0, length = 0;
        bool matched = false;  // false: the group took no part in the match
    };
    std::vector<Group> groups;
};

class TextPattern {
public:
    // Compiles the pattern (Perl syntax, default options; case-insensitive when
    // caseSensitive is false). False when the pattern does not compile; the
    // pattern then finds nothing until the next successful compile.
    bool compile(std::string_view pattern, bool caseSensitive = true);

    // Every match in order: the search starts again where the previous match
    // ended (one byte further after an empty match). Empty for an empty text or
    // an uncompiled pattern. Time linear in the text for patterns made of
    // literals and lazy gaps (see search_plan.h). Should the engine give up on
    // an overly complex search, or stop turn true, the matches found until then
    // are returned and *end (when given) says so.
    std::vector<TextMatch> searchAll(std::string_view text, SearchEnd* end = nullptr,
                                     const std::atomic<bool>* stop = nullptr) const;

    // The text of group k of a match in the text it was found in (0: the whole
    // match); empty when the group took no part, matched nothing, or k is not a
    // group of the match.
    static std::string subMatchText(const TextMatch& match, std::string_view text, int k);

    // Every match replaced by the replacement in Boost's extended format syntax
    // ("$1" and "\1" stand for group 1; "(", ")", "?" and ":" are special); the
    // text around the matches is copied byte for byte. The text comes back
    // unchanged when the pattern did not compile, the engine gives up or stop
    // turns true (*end, when given, tells the last two apart from Complete).
    std::string replaceAll(std::string_view text, std::string_view replacement,
                           SearchEnd* end = nullptr, const std::atomic<bool>* stop = nullptr) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace caixing::pattern
