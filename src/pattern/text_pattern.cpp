#include "pattern/text_pattern.h"

#include <boost/regex.hpp>

#include <exception>
#include <iterator>
#include <locale>

namespace caixing::pattern {

struct TextPattern::Compiled {
    boost::regex regex;
};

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
        compiled_ = std::move(c);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<TextMatch> TextPattern::searchAll(std::string_view text) const {
    std::vector<TextMatch> found;
    if (!compiled_ || text.empty()) return found;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* from = begin;
    boost::match_flag_type flags = boost::match_default;
    boost::cmatch m;
    try {
        while (boost::regex_search(from, end, m, compiled_->regex, flags)) {
            TextMatch match;
            match.groups.resize(m.size());
            for (std::size_t k = 0; k < m.size(); ++k) {
                if (!m[k].matched) continue;
                match.groups[k].offset = static_cast<std::size_t>(m[k].first - begin);
                match.groups[k].length = static_cast<std::size_t>(m[k].second - m[k].first);
                match.groups[k].matched = true;
            }
            found.push_back(std::move(match));
            if (m[0].second != m[0].first) {
                from = m[0].second;
            } else if (m[0].second == end) {
                break;
            } else {
                from = m[0].second + 1;
            }
            // The text before the new start belongs to the same text: "^", "\b"
            // and look-behind see it rather than a fresh beginning.
            flags = boost::match_default | boost::match_prev_avail;
        }
    } catch (const std::exception&) {
        // Complexity or memory limits of the engine: keep what was found.
    }
    return found;
}

std::string TextPattern::subMatchText(const TextMatch& match, std::string_view text, int k) {
    if (k < 0 || static_cast<std::size_t>(k) >= match.groups.size()) return {};
    const TextMatch::Group& g = match.groups[static_cast<std::size_t>(k)];
    if (!g.matched || g.offset >= text.size()) return {};
    return std::string(text.substr(g.offset, g.length));
}

std::string TextPattern::replaceAll(std::string_view text, std::string_view replacement) const {
    if (!compiled_) return std::string(text);
    try {
        std::string out;
        out.reserve(text.size());
        const std::string format(replacement);
        boost::regex_replace(std::back_inserter(out), text.begin(), text.end(),
                             compiled_->regex, format, boost::format_all);
        return out;
    } catch (const std::exception&) {
        return std::string(text);
    }
}

}  // namespace caixing::pattern
