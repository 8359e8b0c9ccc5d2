/*
 * Helpers that check the search plans change no result. programPatterns lists the program's
 * patterns, each tagged with the engine that runs it. sameWithAndWithoutPlans runs a pattern over
 * a text twice and compares everything either run produced: once with the plans, then inside an
 * EngineAlone scope. tokensOf builds text pieces from a plan's literals, for building test texts.
 */
#include "plan_support.h"

#include "collect/listing_page.h"
#include "copyrun/description.h"
#include "copyrun/pictures.h"
#include "pattern/pattern_matcher.h"
#include "pattern/text_pattern.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <cctype>

namespace caixing::pattern::plansupport {

const std::vector<ProgramPattern>& programPatterns() {
    // Built once, on the first call: the four copyrun patterns, then the item and price pattern of
    // each listing layout.
    static const std::vector<ProgramPattern> all = [] {
        std::vector<ProgramPattern> out = {
            {std::string(copyrun::kTagPicturePattern), detail::Dialect::Units},
            {std::string(copyrun::kBackgroundPicturePattern), detail::Dialect::Units},
            {std::string(copyrun::kRemoveLinksPattern), detail::Dialect::Bytes},
            {std::string(copyrun::kRedirectLinksPattern), detail::Dialect::Bytes},
        };
        for (const auto& l : collect::listingPatternTexts()) {
            out.push_back({l.items, detail::Dialect::Bytes});
            out.push_back({l.prices, detail::Dialect::Bytes});
        }
        return out;
    }();
    return all;
}

// Starts from fixed tokens: line breaks, blanks, quotes, angle brackets and two GBK characters. If
// no plan can be made, only these are returned.
std::vector<std::string> tokensOf(const std::string& pattern, detail::Dialect dialect) {
    std::vector<std::string> tokens = {"\r\n", "\n", "\r", " ", "  ", "\t", "\x0B", "x", "\"", "\"\"",
                                       ">", "<", text::gbk("图"), text::gbk("￥")};
    const auto plan = detail::SearchPlan::make(pattern, true, dialect);
    if (!plan) return tokens;
    for (const auto& alt : plan->alternatives()) {
        for (const auto& piece : alt) {
            const std::string& l = piece.literal;
            std::string upper(l), lower(l);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // For a literal "href" this adds "href", "HREF", "href", "hr" and "ef", and then the
            // near miss "hrefhre".
            for (const std::string& t : {l, upper, lower, l.substr(0, l.size() / 2), l.substr(l.size() / 2)})
                if (!t.empty()) tokens.push_back(t);
            // The literal twice, the second time one byte short: near misses.
            tokens.push_back(l + l.substr(0, l.size() - 1));
        }
    }
    return tokens;
}

namespace {

// Flattens everything a run yields: each match text, each group indented by two spaces, the last
// end state and the result of replacing with "<$1|$&>". A difference in any of these shows up as a
// difference between the lists.
std::vector<std::string> matcherResults(PatternMatcher& m, std::string_view text) {
    std::vector<std::string> out;
    m.execute(text);
    for (int i = 1; i <= m.matchCount(); ++i) {
        out.push_back(m.matchText(i));
        for (int k = 1; k <= m.subMatchCount(); ++k) out.push_back("  " + m.subMatchText(i, k));
    }
    out.push_back("end " + std::to_string(static_cast<int>(m.lastEnd())));
    out.push_back(m.replace(text, "<$1|$&>"));
    return out;
}

// Each match becomes the offset, length and matched flag of every group. Then comes the search's
// end state, and four replacements, each followed by its own end state.
std::vector<std::string> textPatternResults(const TextPattern& p, std::string_view text) {
    std::vector<std::string> out;
    SearchEnd end = SearchEnd::Complete;
    for (const TextMatch& m : p.searchAll(text, &end)) {
        std::string s;
        for (const auto& g : m.groups)
            s += std::to_string(g.offset) + "+" + std::to_string(g.length) + (g.matched ? "m " : "- ");
        out.push_back(s);
    }
    out.push_back("end " + std::to_string(static_cast<int>(end)));
    for (std::string_view replacement : {"", "[$1|\\2]", "href=\"\"http://shop.localhost/\\?a=1\"\"", "($`)"}) {
        SearchEnd replaceEnd = SearchEnd::Complete;
        out.push_back(p.replaceAll(text, replacement, &replaceEnd));
        out.push_back("end " + std::to_string(static_cast<int>(replaceEnd)));
    }
    return out;
}

std::vector<std::string> results(const ProgramPattern& p, std::string_view text) {
    // Units patterns run through PatternMatcher and Bytes patterns through TextPattern.
    if (p.dialect == detail::Dialect::Units) {
        PatternMatcher m;
        m.create(p.pattern);
        return matcherResults(m, text);
    }
    TextPattern t;
    t.compile(p.pattern, false);
    return textPatternResults(t, text);
}

}  // namespace

bool sameWithAndWithoutPlans(const ProgramPattern& p, std::string_view text) {
    // The planned run must not raise the miss counter. A rise means the plan pointed to a start
    // where the engine found no match.
    const std::uint64_t misses = detail::planMisses();
    const std::vector<std::string> planned = results(p, text);
    if (detail::planMisses() != misses) {
        ADD_FAILURE() << "the plan named a start the engine does not match at";
        return false;
    }
    std::vector<std::string> alone;
    {
        // The second run happens while an EngineAlone object lives, and the block ends its life
        // right after.
        EngineAlone engineAlone;
        alone = results(p, text);
    }
    if (planned == alone) return true;
    // Only the first differing entry is reported; "(none)" stands in where one list is shorter.
    for (std::size_t i = 0; i < std::max(planned.size(), alone.size()); ++i) {
        const std::string a = i < planned.size() ? planned[i] : "(none)";
        const std::string b = i < alone.size() ? alone[i] : "(none)";
        if (a != b) {
            ADD_FAILURE() << "result " << i << " with plan: " << a << "\nengine alone: " << b;
            break;
        }
    }
    return false;
}

}  // namespace caixing::pattern::plansupport
