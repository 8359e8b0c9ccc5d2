// The item description: the clean-up of each item's description, and the
// hyperlink pass over the whole package text at the end of a run.
#pragma once

#include "copyrun/copy_settings.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace caixing::xml {
class XmlDocument;
}
namespace caixing::pattern {
class TextPattern;
}
namespace caixing::platform {
class RunLog;
}

namespace caixing::copyrun {

// The cleaned description of a loaded reply (the text at ".../toReturn/details",
// empty when missing): decodes "&quot;" (as two quotes), "&lt;", "&gt;" and the
// double-escaped nbsp/ldquo/rdquo/hellip/mdash entities, turns "," into the
// full-width comma, removes CR LF and LF, doubles every quote, removes "_.webp"
// and turns "https://" into "http://", in this order. One line, GBK.
std::string cleanDescription(const xml::XmlDocument& doc);
// The same steps on a description text.
std::string cleanDescriptionText(std::string_view details);

// The patterns of the hyperlink pass (TextPattern, case ignored).
inline constexpr std::string_view kRemoveLinksPattern = "<a(.+?)>|</a>";
inline constexpr std::string_view kRedirectLinksPattern = "href=\"\"([\\s\\S]*?)\"\"";

enum class HyperlinkPassEnd {
    Skipped,  // Keep, or no "href" in the text: nothing changed, nothing logged
    Done,     // links removed or redirected
    GaveUp,   // the pattern engine gave up: the text is unchanged, the failure logged
    Stopped,  // stop turned true: the text is unchanged
};

// Removes (Remove) or redirects (Replace, and also Unset) the hyperlinks of the
// whole package text; Keep, or a text without "href", leaves it alone and logs
// nothing. Otherwise logs a line before and one after that says whether the
// links were handled. pattern is the caller's own (it is compiled here).
// replacementLink is inserted literally: characters that the replacement
// format would read specially are escaped.
HyperlinkPassEnd hyperlinkPass(std::string& packageText, HyperlinkPolicy policy,
                               std::string_view replacementLink, pattern::TextPattern& pattern,
                               platform::RunLog& log, const std::atomic<bool>* stop = nullptr);

// The same pass over each record's description field on its own (records as
// buildRecord makes them, of kind), so that no link can reach into another field
// or record; the other fields are never touched. Skipped, with nothing logged,
// when no description holds "href". When the engine gives up on one field, or a
// stop comes, no record is changed.
HyperlinkPassEnd hyperlinkPass(std::vector<std::string>& records, OutputKind kind, HyperlinkPolicy policy,
                               std::string_view replacementLink, pattern::TextPattern& pattern,
                               platform::RunLog& log, const std::atomic<bool>* stop = nullptr);

// replacementLink escaped for the extended replacement format, so that it is
// output as it is.
std::string literalReplacement(std::string_view text);

}  // namespace caixing::copyrun
