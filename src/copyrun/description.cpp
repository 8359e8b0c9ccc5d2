#include "copyrun/description.h"

#include "pattern/text_pattern.h"
#include "platform/run_log.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

#include <utility>
#include <vector>

namespace caixing::copyrun {
namespace {

using Step = std::pair<std::string, std::string>;

const std::vector<Step>& cleanSteps() {
    static const std::vector<Step> steps = {
        {"&quot;", "\"\""},
        {",", text::gbk("，")},
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&amp;nbsp;", " "},
        {"&amp;ldquo;", text::gbk("“")},
        {"&amp;rdquo;", text::gbk("”")},
        {"&amp;hellip;", text::gbk("…")},
        {"&amp;mdash;", text::gbk("—")},
        {"\r\n", ""},
        {"\n", ""},
        {"\"", "\"\""},
        {"_.webp", ""},
        {"https://", "http://"},
    };
    return steps;
}

}  // namespace

std::string cleanDescriptionText(std::string_view details) {
    std::string out(details);
    for (const Step& step : cleanSteps()) text::replaceAllInPlace(out, step.first, step.second);
    return out;
}

std::string cleanDescription(const xml::XmlDocument& doc) {
    return cleanDescriptionText(
        doc.textAt("rsp/Responses/Response/Result/result/toReturn/details"));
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

HyperlinkPassEnd hyperlinkPass(std::string& packageText, HyperlinkPolicy policy,
                               std::string_view replacementLink, pattern::TextPattern& pattern,
                               platform::RunLog& log, const std::atomic<bool>* stop) {
    if (policy == HyperlinkPolicy::Keep) return HyperlinkPassEnd::Skipped;
    if (packageText.find("href") == std::string::npos) return HyperlinkPassEnd::Skipped;
    static const std::string kStart = text::gbk("  根据设置，正在进行描述超链接处理……\r\n");
    static const std::string kDone = text::gbk("  描述超链接处理完毕\r\n");
    static const std::string kFailed = text::gbk("  描述超链接处理失败！超链接保持原样\r\n");
    log.line(kStart);
    std::string replacement;
    if (policy == HyperlinkPolicy::Remove) {
        pattern.compile(kRemoveLinksPattern, false);
    } else {
        pattern.compile(kRedirectLinksPattern, false);
        replacement = "href=\"\"";
        replacement.append(literalReplacement(replacementLink));
        replacement.append("\"\"");
    }
    pattern::SearchEnd end = pattern::SearchEnd::Complete;
    std::string replaced = pattern.replaceAll(packageText, replacement, &end, stop);
    switch (end) {
        case pattern::SearchEnd::Complete:
            packageText = std::move(replaced);
            log.line(kDone);
            return HyperlinkPassEnd::Done;
        case pattern::SearchEnd::GaveUp:
            log.line(kFailed);
            return HyperlinkPassEnd::GaveUp;
        case pattern::SearchEnd::Stopped:
            break;
    }
    return HyperlinkPassEnd::Stopped;
}

}  // namespace caixing::copyrun
