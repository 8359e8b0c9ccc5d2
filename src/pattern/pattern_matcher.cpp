/*
 * Compiles a GBK pattern into an ICU regex and runs it over GBK texts converted to UTF-16,
 * converting matches, groups and replaced text back to GBK. create stores a shared, immutable
 * Compiled holding the regex, the pattern text, the global option and, when the pattern has the
 * planned shape, a search plan. execute and replace each build a fresh matcher over the converted
 * text and drive it through MatchWalk. MatchWalk either lets ICU find on or matches anchored at
 * the starts a PlanScanner names. execute swaps a new shared match list into matches_, so the read
 * methods see only the last execute.
 */
#include "pattern/pattern_matcher.h"

#include "pattern/search_plan.h"
#include "text/codepage.h"

#include <optional>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace caixing::pattern {
namespace {

using text::gbkToUtf16;
using text::utf16ToGbk;

// Returns group k of the current match as a view into text. It is empty when the group took no
// part (ICU reports start -1) or ICU fails, and it is valid only while text lives.
std::u16string_view group(const std::u16string& text, icu::RegexMatcher& m, int k) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = m.start(k, status);
    const int32_t end = m.end(k, status);
    if (U_FAILURE(status) || start < 0 || end < start) return {};
    return std::u16string_view(text).substr(static_cast<std::size_t>(start),
                                            static_cast<std::size_t>(end - start));
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Appends the replacement for the current match, read the way the VBScript
// object reads it: $$, $&, $`, $', $n and $nn (the two-digit form when that
// names a group, else the one-digit form); any other "$" is literal.
void expandReplacement(std::u16string& out, std::u16string_view replacement,
                       const std::u16string& text, icu::RegexMatcher& m) {
    const int groups = m.groupCount();
    UErrorCode status = U_ZERO_ERROR;
    const auto matchStart = static_cast<std::size_t>(m.start(status));
    const auto matchEnd = static_cast<std::size_t>(m.end(status));
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char16_t c = replacement[i];
        // A "$" as the last character has nothing to introduce and is copied.
        if (c != u'$' || i + 1 >= replacement.size()) {
            out += c;
            continue;
        }
        const char16_t next = replacement[i + 1];
        if (next == u'$') {
            out += u'$';
            ++i;
        } else if (next == u'&') {
            out.append(text, matchStart, matchEnd - matchStart);
            ++i;
        } else if (next == u'`') {
            // "$`" is everything before the match counted from the start of the whole text, not
            // from the previous match's end.
            out.append(text, 0, matchStart);
            ++i;
        } else if (next == u'\'') {
            out.append(text, matchEnd);
            ++i;
        } else if (isDigit(next)) {
            // Two digits win when they name a group: with 12 groups "$12" gives group 12, with 3
            // groups it gives group 1 and then a literal "2". "$0" and digits naming no group
            // leave the "$" literal, and the digits are copied on the following turns.
            const int one = next - u'0';
            int two = -1;
            if (i + 2 < replacement.size() && isDigit(replacement[i + 2]))
                two = one * 10 + (replacement[i + 2] - u'0');
            if (two >= 1 && two <= groups) {
                out += group(text, m, two);
                i += 2;
            } else if (one >= 1 && one <= groups) {
                out += group(text, m, one);
                i += 1;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
}

std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern,
                                              const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to input rather than owning it, so input must outlive it; nullptr on
    // failure makes callers return an empty result.
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(input, status));
    if (U_FAILURE(status)) return nullptr;
    // No cap on the backtracking stack: lazy ".*?" over a long description
    // needs one entry per character, and the texts are bounded by the pages.
    m->setStackLimit(0, status);
    return m;
}

// ICU calls these while matching and finding; returning false stops the engine with
// U_REGEX_STOPPED_BY_CALLER, which endFrom maps to SearchEnd::Stopped.
UBool keepMatching(const void* context, int32_t) {
    return !static_cast<const std::atomic<bool>*>(context)->load();
}

UBool keepFinding(const void* context, int64_t) {
    return !static_cast<const std::atomic<bool>*>(context)->load();
}

}  // namespace

// Held through shared_ptr to const so that copies of a matcher share it; plan stays empty when
// make refuses the pattern.
struct PatternMatcher::Compiled {
    std::unique_ptr<icu::RegexPattern> regex;
    std::string patternText;
    bool global = true;
    std::optional<detail::SearchPlan> plan;
};

namespace {

// The matches of one search, one by one, left in the matcher. With a plan the
// engine matches anchored at each start the plan names; without one it finds
// on from the previous match (one character further after an empty one, as
// the VBScript object does). Either way a match is the engine's own.
class MatchWalk {
public:
    MatchWalk(icu::RegexMatcher& m, const detail::SearchPlan* plan, const std::u16string& units,
              const std::atomic<bool>* stop)
        : m_(m), stop_(stop) {
        // The scanner reads units directly, so units must stay unchanged while the walk lives.
        if (plan != nullptr && detail::plansEnabled()) scanner_.emplace(*plan, std::u16string_view(units));
        if (stop_ != nullptr) {
            UErrorCode status = U_ZERO_ERROR;
            m_.setMatchCallback(keepMatching, stop_, status);
            m_.setFindProgressCallback(keepFinding, stop_, status);
        }
    }

    bool next() {
        if (done_) return false;
        // Checked between matches as well, since the callbacks only fire while the engine is
        // working.
        if (stop_ != nullptr && stop_->load()) return finish(SearchEnd::Stopped);
        UErrorCode status = U_ZERO_ERROR;
        if (!scanner_) {
            if (m_.find(status)) return true;
            return finish(endFrom(status));
        }
        for (;;) {
            const std::size_t start = scanner_->nextStart(from_);
            if (start == detail::SearchPlan::npos) return finish(SearchEnd::Complete);
            // lookingAt matches anchored at start, so the match taken is exactly the engine's own
            // match from that position.
            if (m_.lookingAt(static_cast<int64_t>(start), status)) break;
            if (U_FAILURE(status)) return finish(endFrom(status));
            // A plan names only starts the engine matches at; should the two ever
            // disagree, move on rather than stall.
            detail::countPlanMiss();
            from_ = start + 1;
        }
        const auto matchStart = static_cast<std::size_t>(m_.start(status));
        const auto matchEnd = static_cast<std::size_t>(m_.end(status));
        // After a match over [5,5) the next search begins at 6, so the same empty match is not
        // found again; after one over [3,8) it begins at 8.
        from_ = matchEnd == matchStart ? matchEnd + 1 : matchEnd;
        return true;
    }

    SearchEnd ended() const { return ended_; }

private:
    // A find that returns false without an error means the text ran out; any other error, such as
    // a stack or time limit, counts as giving up.
    static SearchEnd endFrom(UErrorCode status) {
        if (U_SUCCESS(status)) return SearchEnd::Complete;
        return status == U_REGEX_STOPPED_BY_CALLER ? SearchEnd::Stopped : SearchEnd::GaveUp;
    }
    bool finish(SearchEnd how) {
        ended_ = how;
        done_ = true;
        return false;
    }

    icu::RegexMatcher& m_;
    const std::atomic<bool>* const stop_;
    std::optional<detail::PlanScanner<char16_t>> scanner_;
    std::size_t from_ = 0;
    bool done_ = false;
    SearchEnd ended_ = SearchEnd::Complete;
};

}  // namespace

bool PatternMatcher::create(std::string_view pattern, bool ignoreCase, bool multiline,
                            bool global) {
    // Cleared first, so a failed compile leaves no regex and every read empty.
    matches_.reset();
    regex_.reset();
    count_ = 0;
    const std::u16string units = gbkToUtf16(pattern);
    uint32_t flags = 0;
    if (ignoreCase) flags |= UREGEX_CASE_INSENSITIVE;
    if (multiline) flags |= UREGEX_MULTILINE;
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    auto c = std::make_shared<Compiled>();
    c->regex.reset(icu::RegexPattern::compile(
        icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())), flags, parseError,
        status));
    if (U_FAILURE(status) || !c->regex) return false;
    c->patternText = utf16ToGbk(units);
    c->global = global;
    // The plan is built from the GBK bytes. The Units dialect refuses any byte at or above 0x80,
    // so patterns holding Chinese characters are searched by the engine alone.
    c->plan = detail::SearchPlan::make(pattern, ignoreCase, detail::Dialect::Units);
    regex_ = std::move(c);
    return true;
}

std::string PatternMatcher::pattern() const { return regex_ ? regex_->patternText : std::string(); }

std::string PatternMatcher::replace(std::string_view text, std::string_view replacement) {
    lastEnd_ = SearchEnd::Complete;
    if (!regex_) return {};
    const std::u16string units = gbkToUtf16(text);
    const std::u16string with = gbkToUtf16(replacement);
    // This read-only alias points at units without copying; m is declared later and destroyed
    // first, so units outlives it.
    const icu::UnicodeString input(false, units.data(), static_cast<int32_t>(units.size()));
    auto m = matcherFor(*regex_->regex, input);
    if (!m) return {};
    std::u16string out;
    out.reserve(units.size());
    // copied is how much of units is already in out: the end of the last replaced match.
    std::size_t copied = 0;
    MatchWalk walk(*m, regex_->plan ? &*regex_->plan : nullptr, units, stop_.get());
    while (walk.next()) {
        UErrorCode status = U_ZERO_ERROR;
        const auto start = static_cast<std::size_t>(m->start(status));
        const auto end = static_cast<std::size_t>(m->end(status));
        if (U_FAILURE(status)) break;
        out.append(units, copied, start - copied);
        expandReplacement(out, with, units, *m);
        copied = end;
        if (!regex_->global) break;
    }
    lastEnd_ = walk.ended();
    // What follows the last match is appended unchanged: the whole text when nothing matched, the
    // unsearched rest when the walk stopped early.
    out.append(units, copied);
    return utf16ToGbk(out);
}

int PatternMatcher::execute(std::string_view text) {
    matches_.reset();
    count_ = 0;
    lastEnd_ = SearchEnd::Complete;
    if (!regex_) return 0;
    const std::u16string units = gbkToUtf16(text);
    const icu::UnicodeString input(false, units.data(), static_cast<int32_t>(units.size()));
    auto m = matcherFor(*regex_->regex, input);
    if (!m) return 0;
    // Matches gather in a new vector that replaces matches_ only at the end, so copies still
    // holding the previous list keep seeing it.
    auto found = std::make_shared<std::vector<Match>>();
    // An engine error (such as running out of memory) or a stop ends the search
    // with the matches found so far.
    MatchWalk walk(*m, regex_->plan ? &*regex_->plan : nullptr, units, stop_.get());
    while (walk.next()) {
        Match match;
        // A group that took no part yields an empty view and so an empty string.
        match.value = utf16ToGbk(group(units, *m, 0));
        const int groups = m->groupCount();
        match.groups.reserve(static_cast<std::size_t>(groups));
        for (int k = 1; k <= groups; ++k) match.groups.push_back(utf16ToGbk(group(units, *m, k)));
        found->push_back(std::move(match));
        if (!regex_->global) break;
    }
    lastEnd_ = walk.ended();
    count_ = static_cast<int>(found->size());
    matches_ = std::move(found);
    return count_;
}

int PatternMatcher::matchCount() const { return count_; }

std::string PatternMatcher::matchText(int n) const {
    if (!matches_ || n < 1 || n > count_) return {};
    return (*matches_)[static_cast<std::size_t>(n - 1)].value;
}

std::string PatternMatcher::subMatchText(int n, int k) const {
    if (!matches_ || n < 1 || n > count_) return {};
    const Match& match = (*matches_)[static_cast<std::size_t>(n - 1)];
    if (k < 1 || static_cast<std::size_t>(k) > match.groups.size()) return {};
    return match.groups[static_cast<std::size_t>(k - 1)];
}

int PatternMatcher::subMatchCount() const {
    if (!matches_ || count_ == 0) return 0;
    // All matches come from one pattern, so the first match's group count stands for every one.
    return static_cast<int>(matches_->front().groups.size());
}

}  // namespace caixing::pattern
