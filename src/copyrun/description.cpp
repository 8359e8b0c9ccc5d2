#include "copyrun/description.h"

#include "copyrun/package.h"
#include "pattern/text_pattern.h"
#include "platform/run_log.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

#include <optional>
#include <utility>
#include <vector>

namespace caixing::copyrun {
namespace {

// The entities the clean-up decodes, with what each becomes before quotes are
// doubled ("&quot;" gives two quotes, doubled again below).
struct Entity {
    std::string_view from;
    std::string to;
};

const std::vector<Entity>& entities() {
    static const std::vector<Entity> list = {
        {"&quot;", "\"\"\"\""},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&amp;nbsp;", " "},
        {"&amp;ldquo;", text::gbk("“")},
        {"&amp;rdquo;", text::gbk("”")},
        {"&amp;hellip;", text::gbk("…")},
        {"&amp;mdash;", text::gbk("—")},
    };
    return list;
}

}  // namespace

// The clean-up is this series of replacements, each over the whole text as the
// one before left it: "&quot;" -> two quotes, "," -> "，", "&lt;" -> "<",
// "&gt;" -> ">", "&amp;nbsp;" -> " ", "&amp;ldquo;" -> "“", "&amp;rdquo;" -> "”",
// "&amp;hellip;" -> "…", "&amp;mdash;" -> "—", CR LF -> nothing, LF -> nothing,
// a quote -> two quotes, "_.webp" -> nothing, "https://" -> "http://".
// The steps up to the quotes are done in one pass over the text: no two of their
// patterns can match overlapping bytes, and none of their results (never empty,
// and without "&", ";", ",", CR, LF) can form or break a later step's match, so
// applying them all at the first place one matches, left to right, gives the
// same text. The last two remove and rewrite text that earlier removals may have
// joined together, so they run after it as their own passes.
std::string cleanDescriptionText(std::string_view details) {
    static const std::string kComma = text::gbk("，");
    const std::vector<Entity>& list = entities();
    std::string out;
    out.reserve(details.size() + details.size() / 8);
    const std::size_t n = details.size();
    std::size_t i = 0;
    while (i < n) {
        // Copy the run of bytes that no step touches in one go.
        std::size_t run = i;
        while (run < n) {
            const char c = details[run];
            if (c == '&' || c == ',' || c == '\r' || c == '\n' || c == '"') break;
            ++run;
        }
        out.append(details, i, run - i);
        i = run;
        if (i == n) break;
        const char c = details[i];
        if (c == '&') {
            const std::string_view rest = details.substr(i);
            const Entity* hit = nullptr;
            for (const Entity& e : list)
                if (rest.starts_with(e.from)) {
                    hit = &e;
                    break;
                }
            if (hit != nullptr) {
                out.append(hit->to);
                i += hit->from.size();
            } else {
                out.push_back('&');
                ++i;
            }
        } else if (c == ',') {
            out.append(kComma);
            ++i;
        } else if (c == '\r') {
            // Only a CR that a LF follows goes (with the LF); a lone CR stays.
            if (i + 1 < n && details[i + 1] == '\n') {
                i += 2;
            } else {
                out.push_back('\r');
                ++i;
            }
        } else if (c == '\n') {
            ++i;
        } else {
            out.append("\"\"");
            ++i;
        }
    }
    text::replaceAllInPlace(out, "_.webp", "");
    text::replaceAllInPlace(out, "https://", "http://");
    return out;
}

std::string cleanDescription(const xml::XmlDocument& doc) {
    const xml::XmlNode* details =
        doc.tree().findNodeAt("rsp/Responses/Response/Result/result/toReturn/details");
    return details ? cleanDescriptionText(details->text) : std::string();
}

std::string literalReplacement(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '$':
            case '\\':
            case '(':
            case ')':
            case '?':
            case ':':
            case '&':
                out.push_back('\\');
                break;
            default:
                break;
        }
        out.push_back(c);
    }
    return out;
}

namespace {

const std::string& passStartLine() {
    static const std::string line = text::gbk("  根据设置，正在进行描述超链接处理……\r\n");
    return line;
}
const std::string& passDoneLine() {
    static const std::string line = text::gbk("  描述超链接处理完毕\r\n");
    return line;
}
const std::string& passFailedLine() {
    static const std::string line = text::gbk("  描述超链接处理失败！超链接保持原样\r\n");
    return line;
}

// Compiles the pattern of policy (Remove, Replace or Unset) and gives the
// replacement text that goes with it.
std::string preparePass(HyperlinkPolicy policy, std::string_view replacementLink, pattern::TextPattern& pattern) {
    std::string replacement;
    if (policy == HyperlinkPolicy::Remove) {
        pattern.compile(kRemoveLinksPattern, false);
    } else {
        pattern.compile(kRedirectLinksPattern, false);
        replacement = "href=\"\"";
        replacement.append(literalReplacement(replacementLink));
        replacement.append("\"\"");
    }
    return replacement;
}

}  // namespace

HyperlinkPassEnd hyperlinkPass(std::string& packageText, HyperlinkPolicy policy,
                               std::string_view replacementLink, pattern::TextPattern& pattern,
                               platform::RunLog& log, const std::atomic<bool>* stop) {
    if (policy == HyperlinkPolicy::Keep) return HyperlinkPassEnd::Skipped;
    if (packageText.find("href") == std::string::npos) return HyperlinkPassEnd::Skipped;
    log.line(passStartLine());
    const std::string replacement = preparePass(policy, replacementLink, pattern);
    pattern::SearchEnd end = pattern::SearchEnd::Complete;
    std::string replaced = pattern.replaceAll(packageText, replacement, &end, stop);
    switch (end) {
        case pattern::SearchEnd::Complete:
            packageText = std::move(replaced);
            log.line(passDoneLine());
            return HyperlinkPassEnd::Done;
        case pattern::SearchEnd::GaveUp:
            log.line(passFailedLine());
            return HyperlinkPassEnd::GaveUp;
        case pattern::SearchEnd::Stopped:
            break;
    }
    return HyperlinkPassEnd::Stopped;
}

HyperlinkPassEnd hyperlinkPass(std::vector<std::string>& records, OutputKind kind, HyperlinkPolicy policy,
                               std::string_view replacementLink, pattern::TextPattern& pattern,
                               platform::RunLog& log, const std::atomic<bool>* stop) {
    if (policy == HyperlinkPolicy::Keep) return HyperlinkPassEnd::Skipped;
    struct Field {
        std::size_t record;
        DescriptionSpan span;
    };
    std::vector<Field> fields;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::optional<DescriptionSpan> span = descriptionSpan(records[i], kind);
        if (span && std::string_view(records[i]).substr(span->offset, span->length).find("href") != std::string_view::npos)
            fields.push_back({i, *span});
    }
    if (fields.empty()) return HyperlinkPassEnd::Skipped;
    log.line(passStartLine());
    const std::string replacement = preparePass(policy, replacementLink, pattern);
    // Every field is done before any record changes: a failure leaves them all.
    std::vector<std::string> replaced;
    replaced.reserve(fields.size());
    for (const Field& f : fields) {
        pattern::SearchEnd end = pattern::SearchEnd::Complete;
        const std::string_view field = std::string_view(records[f.record]).substr(f.span.offset, f.span.length);
        replaced.push_back(pattern.replaceAll(field, replacement, &end, stop));
        if (end == pattern::SearchEnd::GaveUp) {
            log.line(passFailedLine());
            return HyperlinkPassEnd::GaveUp;
        }
        if (end == pattern::SearchEnd::Stopped) return HyperlinkPassEnd::Stopped;
    }
    for (std::size_t k = 0; k < fields.size(); ++k)
        records[fields[k].record].replace(fields[k].span.offset, fields[k].span.length, replaced[k]);
    log.line(passDoneLine());
    return HyperlinkPassEnd::Done;
}

}  // namespace caixing::copyrun
