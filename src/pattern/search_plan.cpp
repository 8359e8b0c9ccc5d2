/*
 * Parses a pattern into alternatives, each a literal followed by (lazy gap, literal) pieces, and
 * over one text names the start positions where that pattern matches. make walks the pattern with
 * Parser and refuses anything outside the shape. For the Units dialect it also refuses literals
 * that could fold to a different length or hold a line end. PlanScanner keeps a cache of the last
 * forward search for each step of each alternative. nextStart finds every alternative's first
 * literal, takes the earliest and checks the rest of the chain with chainHolds. Relaxed atomics
 * hold the process-wide switch and the miss and scanned-unit counters.
 */
#include "pattern/search_plan.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace caixing::pattern::detail {
namespace {

std::atomic<bool> gPlansEnabled{true};
std::atomic<std::uint64_t> gPlanMisses{0};
std::atomic<std::uint64_t> gPlanUnitsScanned{0};

constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// White space as Boost's \s sees it in the classic locale.
constexpr bool isByteSpace(unsigned c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Line ends as ICU's "." sees them.
constexpr bool isLineEnd(unsigned c) {
    // Takes unsigned so that one test serves bytes (through unitAt) and UTF-16 units, including LS
    // and PS above 0xFF.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Characters with a meaning of their own outside a set, in both dialects.
bool isMeta(char c) { return c != '\0' && std::strchr("\\^$.|?*+()[]{}", c) != nullptr; }

// Punctuation that "\" turns into itself in both dialects ("\<", "\>", "\`" and
// "\'" are assertions in Boost, so they are not among them).
bool isQuotable(char c) { return c != '\0' && std::strchr("\\.\"/-()[]{}*+?|^$:=&;,#!%@~_", c) != nullptr; }

// Reads from position i on. On failure a method may leave i part-way through a construct, but make
// then gives up on the whole pattern, so that never matters.
struct Parser {
    std::string_view p;
    std::size_t i = 0;

    bool at(std::string_view s) const { return p.substr(i, s.size()) == s; }

    // One character of a literal, or false (nothing consumed) when none starts here.
    bool literalChar(char& out) {
        if (i >= p.size()) return false;
        const char c = p[i];
        if (c != '\\') {
            if (isMeta(c)) return false;
            out = c;
            ++i;
            return true;
        }
        // A lone trailing "\" ends the literal unconsumed, and make then refuses the pattern.
        if (i + 1 >= p.size()) return false;
        const char e = p[i + 1];
        // Only these three letter escapes become characters; any other letter escape (\d, \w, \b
        // and so on) is a class or assertion and ends the literal.
        if (e == 'r') out = '\r';
        else if (e == 'n') out = '\n';
        else if (e == 't') out = '\t';
        else if (isQuotable(e)) out = e;
        else return false;
        i += 2;
        return true;
    }

    // A literal run; empty when none starts here. A quantifier after it would
    // bind to its last character, which the shape does not allow.
    bool literal(std::string& out) {
        out.clear();
        char c;
        while (literalChar(c)) out.push_back(c);
        // For example "ab*" fails here although "ab" was read, because the engine would repeat
        // only the "b".
        if (i < p.size() && (p[i] == '*' || p[i] == '+' || p[i] == '?' || p[i] == '{')) return false;
        return !out.empty();
    }

    enum class Kind { Dot, AnyChar, Space };
    // A gap: kind and whether "+?" was used; false when none starts here.
    bool gap(Kind& kind, bool& atLeastOne) {
        // A gap may sit inside one capture group, as in "(.*?)"; "(?" opens a special group, which
        // the shape excludes.
        const bool capture = i < p.size() && p[i] == '(';
        if (capture) {
            ++i;
            if (i < p.size() && p[i] == '?') return false;  // (?...) forms
        }
        if (at(".")) {
            kind = Kind::Dot;
            i += 1;
        } else if (at("[\\s\\S]") || at("[\\S\\s]")) {
            kind = Kind::AnyChar;
            // Both spellings of the any-character set are six characters long.
            i += 6;
        } else if (at("\\s")) {
            kind = Kind::Space;
            i += 2;
        } else {
            return false;
        }
        if (at("*?")) {
            atLeastOne = false;
        } else if (at("+?") && kind != Kind::Space) {
            atLeastOne = true;
        } else {
            return false;
        }
        i += 2;
        if (capture) {
            if (!at(")")) return false;
            ++i;
        }
        return true;
    }
};

// Lowercasing first catches "SS", "St" and the like. With ignoreCase, ICU's full folding lets one
// character such as "ß" match "ss", which the unit-by-unit comparison cannot follow.
bool holdsFoldedPair(const std::string& literal) {
    std::string lower(literal);
    for (char& c : lower) c = asciiLower(c);
    for (std::string_view pair : {"ss", "st", "ff", "fi", "fl"})
        if (lower.find(pair) != std::string::npos) return true;
    return false;
}

}  // namespace

// Relaxed order is enough because these values are only read as totals and order no other data.
void countPlanMiss() { gPlanMisses.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t planMisses() { return gPlanMisses.load(std::memory_order_relaxed); }
std::uint64_t planUnitsScanned() { return gPlanUnitsScanned.load(std::memory_order_relaxed); }

bool plansEnabled() { return gPlansEnabled.load(std::memory_order_relaxed); }
void setPlansEnabled(bool enabled) { gPlansEnabled.store(enabled, std::memory_order_relaxed); }

std::optional<SearchPlan> SearchPlan::make(std::string_view pattern, bool ignoreCase, Dialect dialect) {
    // Units literals are compared byte by byte against UTF-16 units, which holds only for ASCII,
    // so any higher byte refuses the plan.
    if (dialect == Dialect::Units) {
        for (char c : pattern)
            if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    SearchPlan plan;
    plan.ignoreCase_ = ignoreCase;
    plan.dialect_ = dialect;
    Parser parser{pattern};
    for (;;) {
        Alternative alt;
        Piece first;
        // Every alternative must begin with a literal, so an empty pattern, a leading gap or an
        // empty alternative (as in "a|" or "|b") yields no plan.
        if (!parser.literal(first.literal)) return std::nullopt;
        alt.push_back(std::move(first));
        bool otherGapSeen = false;
        // Pairs of gap and literal follow until "|" or the end. In Units "a.*?b|c" gives [a, Line
        // b] and [c].
        while (parser.i < pattern.size() && pattern[parser.i] != '|') {
            Parser::Kind kind;
            Piece piece;
            if (!parser.gap(kind, piece.atLeastOne)) return std::nullopt;
            if (!parser.literal(piece.literal)) return std::nullopt;
            switch (kind) {
                case Parser::Kind::Dot:
                    // In Bytes "." matches any byte and is planned like [\s\S]; in Units it stops
                    // at line ends.
                    piece.gap = dialect == Dialect::Bytes ? Gap::Any : Gap::Line;
                    otherGapSeen = true;
                    break;
                case Parser::Kind::AnyChar:
                    if (dialect != Dialect::Bytes) return std::nullopt;
                    piece.gap = Gap::Any;
                    otherGapSeen = true;
                    break;
                case Parser::Kind::Space:
                    // front() is valid because literal() only succeeds on a non-empty run. A
                    // literal that began with white space would let "\s*?" end in more than one
                    // place.
                    if (dialect != Dialect::Bytes || otherGapSeen) return std::nullopt;
                    if (isByteSpace(static_cast<unsigned char>(piece.literal.front()))) return std::nullopt;
                    piece.gap = Gap::Space;
                    break;
            }
            alt.push_back(std::move(piece));
        }
        if (dialect == Dialect::Units) {
            for (const Piece& piece : alt) {
                for (char c : piece.literal)
                    if (isLineEnd(static_cast<unsigned char>(c))) return std::nullopt;
                if (ignoreCase && holdsFoldedPair(piece.literal)) return std::nullopt;
            }
        }
        plan.alternatives_.push_back(std::move(alt));
        if (parser.i >= pattern.size()) break;
        ++parser.i;  // "|"
    }
    return plan;
}

template <class Char>
PlanScanner<Char>::PlanScanner(const SearchPlan& plan, std::basic_string_view<Char> text)
    : plan_(plan), text_(text) {
    // Steps point into the plan's pieces, so the plan must outlive the scanner; every cache starts
    // empty, with from at npos.
    for (const SearchPlan::Alternative& alt : plan.alternatives()) {
        std::vector<Step> steps(alt.size());
        for (std::size_t k = 0; k < alt.size(); ++k) steps[k].piece = &alt[k];
        steps_.push_back(std::move(steps));
    }
}

namespace {

template <class Char>
unsigned unitAt(std::basic_string_view<Char> text, std::size_t pos) {
    // Bytes pass through unsigned char so that bytes at or above 0x80 compare as 0x80 to 0xFF, not
    // as negative values.
    if constexpr (sizeof(Char) == 1)
        return static_cast<unsigned char>(text[pos]);
    else
        return static_cast<unsigned>(text[pos]);
}

// Whether text unit c matches pattern character l.
bool unitMatches(unsigned c, char l, bool ignoreCase, Dialect dialect) {
    const auto lu = static_cast<unsigned char>(l);
    // Exact equality covers every non-letter, and every letter when case is kept.
    if (c == lu) return true;
    if (!ignoreCase || !isAsciiLetter(l)) return false;
    const auto lower = static_cast<unsigned char>(asciiLower(l));
    // ASCII units fold only among ASCII letters; a non-ASCII byte in the Bytes dialect never
    // matches a letter.
    if (c < 0x80) return static_cast<unsigned char>(asciiLower(static_cast<char>(c))) == lower;
    // Only ICU folds characters beyond ASCII onto ASCII letters (KELVIN SIGN
    // onto k, LONG S onto s).
    return dialect == Dialect::Units && u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT) == lower;
}

}  // namespace

template <class Char>
bool PlanScanner<Char>::matchesAt(std::size_t pos, const std::string& literal) const {
    // Written as a difference so that pos plus the literal's size cannot overflow.
    if (pos > text_.size() || text_.size() - pos < literal.size()) return false;
    for (std::size_t k = 0; k < literal.size(); ++k)
        if (!unitMatches(unitAt(text_, pos + k), literal[k], plan_.ignoreCase(), plan_.dialect()))
            return false;
    return true;
}

template <class Char>
std::size_t PlanScanner<Char>::findLiteral(std::size_t from, const std::string& literal) const {
    const std::size_t n = text_.size();
    if (from > n || n - from < literal.size()) return npos;
    const std::size_t last = n - literal.size();
    const char first = literal.front();
    // A first character with one form lets char_traits::find jump straight to candidates. A
    // case-blind letter needs each unit tested, since it also matches its other case and, in
    // Units, characters ICU folds onto it.
    const bool exactFirst = !plan_.ignoreCase() || !isAsciiLetter(first);
    for (std::size_t pos = from; pos <= last; ++pos) {
        if (exactFirst) {
            // Jump to the next unit equal to the first character.
            const Char* base = text_.data();
            const Char* hit = std::char_traits<Char>::find(base + pos, last - pos + 1,
                                                           static_cast<Char>(static_cast<unsigned char>(first)));
            if (hit == nullptr) return npos;
            pos = static_cast<std::size_t>(hit - base);
        } else if (!unitMatches(unitAt(text_, pos), first, true, plan_.dialect())) {
            continue;
        }
        // A failed comparison goes on from the unit after the hit.
        if (matchesAt(pos, literal)) return pos;
    }
    return npos;
}

template <class Char>
std::size_t PlanScanner<Char>::findLineEnd(std::size_t from) const {
    for (std::size_t pos = from; pos < text_.size(); ++pos)
        if (isLineEnd(unitAt(text_, pos))) return pos;
    return npos;
}

template <class Char>
std::size_t PlanScanner<Char>::findNonSpace(std::size_t from) const {
    for (std::size_t pos = from; pos < text_.size(); ++pos)
        if (!isByteSpace(unitAt(text_, pos))) return pos;
    return npos;
}

template <class Char>
PlanScanner<Char>::~PlanScanner() {
    // The count is added once per scanner on destruction, so planUnitsScanned reflects only
    // scanners that have ended.
    gPlanUnitsScanned.fetch_add(scanned_, std::memory_order_relaxed);
}

template <class Char>
template <class Find>
std::size_t PlanScanner<Char>::cached(Cache& cache, std::size_t from, Find find) {
    // Nothing satisfies X in [cache.from, cache.found), so the answer for any
    // from in [cache.from, cache.found] is cache.found (npos: none at all).
    if (cache.from != npos && from >= cache.from && (cache.found == npos || from <= cache.found))
        return cache.found;
    // After a search from 10 found 25, queries from 10 through 25 answer 25 without scanning, and
    // one from 26 searches again. scanned_ grows only on such real searches.
    cache.from = from;
    cache.found = find(from);
    const std::size_t stop = cache.found == npos ? text_.size() : cache.found;
    if (stop > from) scanned_ += stop - from;
    return cache.found;
}

template <class Char>
bool PlanScanner<Char>::chainHolds(std::vector<Step>& steps, std::size_t start) {
    const std::size_t n = text_.size();
    // pos is where the next gap begins: just past the first literal, which nextStart already found
    // at start.
    std::size_t pos = start + steps.front().piece->literal.size();
    for (std::size_t k = 1; k < steps.size(); ++k) {
        Step& step = steps[k];
        const std::string& literal = step.piece->literal;
        const auto findIt = [&](std::size_t from) { return findLiteral(from, literal); };
        switch (step.piece->gap) {
            case SearchPlan::Gap::Any: {
                // A "+?" gap must take at least one unit, so the literal may begin no earlier than
                // one unit on.
                const std::size_t from = pos + (step.piece->atLeastOne ? 1 : 0);
                if (from > n) return false;
                const std::size_t at = cached(step.literal, from, findIt);
                if (at == npos) return false;
                pos = at + literal.size();
                break;
            }
            case SearchPlan::Gap::Line: {
                // [pos, at) must hold no line end.
                std::size_t end = cached(step.lineEnd, pos, [&](std::size_t f) { return findLineEnd(f); });
                if (end == npos) end = n;
                std::size_t from = pos;
                if (step.piece->atLeastOne) {
                    // Only a line end lies at pos, so "+?" has no unit it may take.
                    if (pos >= end) return false;
                    from = pos + 1;
                }
                const std::size_t at = cached(step.literal, from, findIt);
                if (at == npos || at > end) return false;
                pos = at + literal.size();
                break;
            }
            case SearchPlan::Gap::Space: {
                const std::size_t at =
                    cached(step.nonSpace, pos, [&](std::size_t f) { return findNonSpace(f); });
                // The literal begins with a non-space, so it must start at the first non-space
                // after pos; no other split exists.
                if (at == npos || !matchesAt(at, literal)) return false;
                pos = at + literal.size();
                break;
            }
            // Only the first piece has None and the loop starts at the second, so plans from make
            // never reach this.
            case SearchPlan::Gap::None:
                return false;
        }
    }
    return true;
}

template <class Char>
std::size_t PlanScanner<Char>::nextStart(std::size_t from) {
    while (from <= text_.size()) {
        std::size_t best = npos;
        for (auto& steps : steps_) {
            const std::string& first = steps.front().piece->literal;
            // The cache lets calls with rising from reuse a first literal found earlier until from
            // passes it.
            const std::size_t at =
                cached(steps.front().literal, from, [&](std::size_t f) { return findLiteral(f, first); });
            best = std::min(best, at);
        }
        if (best == npos) return npos;
        for (auto& steps : steps_) {
            // Only the alternatives whose first literal stands at best.
            if (steps.front().literal.found == best && chainHolds(steps, best)) return best;
        }
        // No alternative matches at best, so the next candidate lies further on.
        from = best + 1;
    }
    return npos;
}

// Instantiated here for the two unit types of the Bytes and Units dialects, which the header
// declares extern.
template class PlanScanner<char>;
template class PlanScanner<char16_t>;

}  // namespace caixing::pattern::detail
