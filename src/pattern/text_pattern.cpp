#include "pattern/text_pattern.h"

#include "pattern/search_plan.h"

#include <boost/regex.hpp>

#include <exception>
#include <iterator>
#include <locale>
#include <optional>

namespace caixing::pattern {

struct TextPattern::Compiled {
    boost::regex regex;
    std::optional<detail::SearchPlan> plan;
};

namespace {

// The matches of one search, one by one. With a plan, the engine matches
// anchored at each start the plan names; without one, the engine searches on
// from the end of the previous match. Either way a match is the engine's own.
class MatchWalk {
public:
    MatchWalk(const boost::regex& regex, const detail::SearchPlan* plan, std::string_view text,
              const std::atomic<bool>* stop)
        : regex_(regex), begin_(text.data()), end_(text.data() + text.size()), stop_(stop) {
        if (plan != nullptr && detail::plansEnabled()) scanner_.emplace(*plan, text);
    }

    // The next match into m; false once there is none (ended() tells why).
    bool next(boost::cmatch& m) {
        if (done_) return false;
        if (stop_ != nullptr && stop_->load()) return finish(SearchEnd::Stopped);
        try {
            if (scanner_) {
                for (;;) {
                    const std::size_t start = scanner_->nextStart(from_);
                    if (start == detail::SearchPlan::npos) return finish(SearchEnd::Complete);
                    boost::match_flag_type flags = boost::match_continuous;
                    if (start > 0) flags |= boost::match_prev_avail;
                    if (boost::regex_search(begin_ + start, end_, m, regex_, flags, begin_)) break;
                    // A plan names only starts the engine matches at; should the two
                    // ever disagree, move on rather than stall.
                    detail::countPlanMiss();
                    from_ = start + 1;
                }
            } else {
                // The text before the new start belongs to the same text: "^", "\b"
                // and look-behind see it rather than a fresh beginning.
                const boost::match_flag_type flags =
                    from_ == 0 ? boost::match_default : boost::match_default | boost::match_prev_avail;
                if (!boost::regex_search(begin_ + from_, end_, m, regex_, flags))
                    return finish(SearchEnd::Complete);
            }
        } catch (const std::exception&) {
            // Complexity or memory limits of the engine.
            return finish(SearchEnd::GaveUp);
        }
        const auto matchEnd = static_cast<std::size_t>(m[0].second - begin_);
        if (m[0].second != m[0].first) {
            from_ = matchEnd;
        } else if (m[0].second == end_) {
            done_ = true;  // this match is the last one
        } else {
            from_ = matchEnd + 1;
        }
        return true;
    }

    SearchEnd ended() const { return ended_; }

private:
    bool finish(SearchEnd how) {
        ended_ = how;
        done_ = true;
        return false;
    }

    const boost::regex& regex_;
    const char* const begin_;
    const char* const end_;
    const std::atomic<bool>* const stop_;
    std::optional<detail::PlanScanner<char>> scanner_;
    std::size_t from_ = 0;
    bool done_ = false;
    SearchEnd ended_ = SearchEnd::Complete;
};

void report(SearchEnd* end, SearchEnd how) {
    if (end != nullptr) *end = how;
}

}  // namespace

bool TextPattern::compile(std::string_view pattern, bool caseSensitive) {
    compiled_.reset();
    try {
        auto c = std::make_shared<Compiled>();
        // The classic locale keeps case folding to ASCII letters: GBK bytes
        // above 0x7F must compare exactly, whatever the process locale is.
        c->regex.imbue(std::locale::classic());
        boost::regex::flag_type flags = boost::regex::perl;
        if (!caseSensitive) flags |= boost::regex::icase;
        c->regex.assign(pattern.data(), pattern.data() + pattern.size(), flags);
        c->plan = detail::SearchPlan::make(pattern, !caseSensitive, detail::Dialect::Bytes);
        compiled_ = std::move(c);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<TextMatch> TextPattern::searchAll(std::string_view text, SearchEnd* end,
                                              const std::atomic<bool>* stop) const {
    std::vector<TextMatch> found;
    report(end, SearchEnd::Complete);
    if (!compiled_ || text.empty()) return found;
    const char* const begin = text.data();
    MatchWalk walk(compiled_->regex, compiled_->plan ? &*compiled_->plan : nullptr, text, stop);
    boost::cmatch m;
    while (walk.next(m)) {
        TextMatch match;
        match.groups.resize(m.size());
        for (std::size_t k = 0; k < m.size(); ++k) {
            if (!m[k].matched) continue;
            match.groups[k].offset = static_cast<std::size_t>(m[k].first - begin);
            match.groups[k].length = static_cast<std::size_t>(m[k].second - m[k].first);
            match.groups[k].matched = true;
        }
        found.push_back(std::move(match));
    }
    report(end, walk.ended());
    return found;
}

std::string TextPattern::subMatchText(const TextMatch& match, std::string_view text, int k) {
    if (k < 0 || static_cast<std::size_t>(k) >= match.groups.size()) return {};
    const TextMatch::Group& g = match.groups[static_cast<std::size_t>(k)];
    if (!g.matched || g.offset >= text.size()) return {};
    return std::string(text.substr(g.offset, g.length));
}

std::string TextPattern::replaceAll(std::string_view text, std::string_view replacement, SearchEnd* end,
                                    const std::atomic<bool>* stop) const {
    report(end, SearchEnd::Complete);
    if (!compiled_) return std::string(text);
    if (stop != nullptr && stop->load()) {
        report(end, SearchEnd::Stopped);
        return std::string(text);
    }
    const std::string format(replacement);
    // A match found anchored at its start knows no text before it, so "$`"
    // (the text between the previous match and this one) needs the engine's
    // own walk.
    const bool planned = compiled_->plan && detail::plansEnabled() &&
                         format.find('`') == std::string::npos &&
                         format.find("PREMATCH") == std::string::npos;
    try {
        std::string out;
        out.reserve(text.size());
        if (!planned) {
            boost::regex_replace(std::back_inserter(out), text.begin(), text.end(), compiled_->regex,
                                 format, boost::format_all);
            return out;
        }
        MatchWalk walk(compiled_->regex, &*compiled_->plan, text, stop);
        boost::cmatch m;
        const char* copied = text.data();
        while (walk.next(m)) {
            out.append(copied, m[0].first);
            m.format(std::back_inserter(out), format, boost::format_all);
            copied = m[0].second;
        }
        if (walk.ended() != SearchEnd::Complete) {
            report(end, walk.ended());
            return std::string(text);
        }
        out.append(copied, text.data() + text.size());
        return out;
    } catch (const std::exception&) {
        report(end, SearchEnd::GaveUp);
        return std::string(text);
    }
}

}  // namespace caixing::pattern
