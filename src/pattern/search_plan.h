// SearchPlan: where a pattern of a common, simple shape can match, found in
// time linear in the text. The engines try every start position and, for each,
// every way of sharing the text among the lazy gaps of the pattern; on a text
// where the pattern's first words occur often but its later ones never follow
// (a description full of unquoted picture addresses, a hostile listing page)
// that costs start positions x text length, or more. A plan finds the start
// positions at which the engine will match, and only those; the engine then
// matches at each of them anchored, so the matches and their groups are still
// the engine's own.
//
// Shape: one or more alternatives separated by "|", each a literal followed by
// any number of (gap, literal) pairs. A literal is a run of plain characters
// and of the escapes \r \n \t and "\" + punctuation. A gap is ".*?", ".+?",
// "[\s\S]*?" or "[\s\S]+?", optionally inside one capture group, or "\s*?"
// (only before the first other gap of its alternative, and followed by a
// literal that does not begin with white space). make() gives nothing for any
// other pattern; the caller then uses the engine alone.
//
// Why a plan is exact: a lazy gap followed by a literal first tries the
// literal's first occurrence; when the rest cannot match from there it cannot
// match from any later occurrence either (the rest's own first occurrences only
// move on), so the engine's match at a start is the chain of first occurrences,
// and when that chain breaks nothing matches at that start. A "\s*?" gap
// followed by a literal that begins with no white space has one way to match.
// The chains of successive starts move forward only, so each literal's next
// occurrence is searched once per region of text: linear in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caixing::pattern::detail {

enum class Dialect {
    // Boost.Regex, Perl syntax, classic locale, over bytes: "." and [\s\S]
    // match any byte; only ASCII letters fold; \s is tab, LF, VT, FF, CR, space.
    Bytes,
    // ICU regex over UTF-16: "." stops at line ends (LF, VT, FF, CR, NEL, LS,
    // PS); case folds as ICU folds it. Literals must be ASCII and must not hold
    // a line end or a pair that a single character folds to ("ss", "st", "ff",
    // "fi", "fl"); [\s\S] and \s gaps are not planned.
    Units,
};

class SearchPlan {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The plan of a pattern, or nothing when the pattern is not of the shape.
    static std::optional<SearchPlan> make(std::string_view pattern, bool ignoreCase, Dialect dialect);

    enum class Gap { None, Any, Line, Space };
    struct Piece {
        Gap gap = Gap::None;      // before the literal; None for the first piece
        bool atLeastOne = false;  // "+?" rather than "*?"
        std::string literal;      // ASCII or bytes, as matched (not folded)
    };
    using Alternative = std::vector<Piece>;

    const std::vector<Alternative>& alternatives() const { return alternatives_; }
    bool ignoreCase() const { return ignoreCase_; }
    Dialect dialect() const { return dialect_; }

private:
    std::vector<Alternative> alternatives_;
    bool ignoreCase_ = false;
    Dialect dialect_ = Dialect::Bytes;
};

// One search over one text: the start positions in increasing order. Char is
// char for Bytes plans and char16_t for Units plans. The text must stay
// unchanged while the scanner lives.
template <class Char>
class PlanScanner {
public:
    PlanScanner(const SearchPlan& plan, std::basic_string_view<Char> text);
    ~PlanScanner();  // adds what it scanned to planUnitsScanned()
    PlanScanner(const PlanScanner&) = delete;
    PlanScanner& operator=(const PlanScanner&) = delete;

    // The first position >= from at which the pattern matches, or npos. Calls
    // are expected with non-decreasing from (the previous match end); they
    // stay correct, if slower, otherwise.
    std::size_t nextStart(std::size_t from);

private:
    // The last answer to "next position >= from that satisfies X" for one
    // step: valid for any later query whose from lies in [from, found].
    struct Cache {
        std::size_t from = npos, found = npos;
    };
    struct Step {
        const SearchPlan::Piece* piece = nullptr;
        Cache literal, lineEnd, nonSpace;
    };
    static constexpr std::size_t npos = SearchPlan::npos;

    bool matchesAt(std::size_t pos, const std::string& literal) const;
    std::size_t findLiteral(std::size_t from, const std::string& literal) const;
    std::size_t findLineEnd(std::size_t from) const;
    std::size_t findNonSpace(std::size_t from) const;
    template <class Find>
    std::size_t cached(Cache& cache, std::size_t from, Find find);
    // Whether the alternative matches at start, its first literal being there.
    bool chainHolds(std::vector<Step>& steps, std::size_t start);

    const SearchPlan& plan_;
    std::basic_string_view<Char> text_;
    std::vector<std::vector<Step>> steps_;  // per alternative
    std::uint64_t scanned_ = 0;             // text units the finds passed over
};

extern template class PlanScanner<char>;
extern template class PlanScanner<char16_t>;

// Counts the starts a plan named at which the engine then did not match: a
// plan that is exact never does. Tests watch it.
void countPlanMiss();
std::uint64_t planMisses();

// The text units the scanners of the process have passed over: each search of a
// literal, a line end or a non-space counts the units from where it began to
// where it stopped (the text's end when nothing was found). A plan in use keeps
// it linear in the text, however hostile; tests watch it.
std::uint64_t planUnitsScanned();

// Whether TextPattern and PatternMatcher use plans; true unless switched off.
// Tests and benchmarks switch plans off to compare with the engines alone.
bool plansEnabled();
void setPlansEnabled(bool enabled);

}  // namespace caixing::pattern::detail
