// The document as the old control wrote it, checked on small pages: one case per
// rule, each page's <BODY> compared whole.
#include "browser/document_serializer.h"

#include <gtest/gtest.h>

#include <memory>

#include <QWebEnginePage>

#include "browser/browser_profile.h"
#include "browser_support.h"
#include "text/codepage.h"

namespace caixing::browser::test {
namespace {

// Cuts the written <BODY> element out of a whole document, so each case compares only the page's
// own content. When either tag is missing, it returns the whole document after a marker, so the
// failure message shows what was written.
std::string bodyOf(const std::string& document) {
    const std::size_t start = document.find("<BODY");
    // rfind takes the last closing tag, so the cut always reaches the final "</BODY>" in the
    // document.
    const std::size_t end = document.rfind("</BODY>");
    if (start == std::string::npos || end == std::string::npos) return "(no body) " + document;
    // 7 is the length of "</BODY>", so the closing tag stays in the result. For example, start 10
    // and end 40 give 37 characters, ending at index 46.
    return document.substr(start, end + 7 - start);
}

TEST(DocumentSerializer, WritesTheOldControlsForm) {
    struct Case {
        const char* what;
        const char* body;  // UTF-8 inside <body>
        const char* want;  // UTF-8 of the written <BODY> element
    } cases[] = {
        {"capital tags, simple values bare, space before > dropped",
         R"(<div class="title" id='x-1_a.b' >t</div>)", "<BODY><DIV class=title id=x-1_a.b>t</DIV></BODY>"},
        {"values with other characters quoted",
         R"(<a href=http://a.localhost/offer/1.html title='a b' target=_blank>n</a>)",
         R"(<BODY><A href="http://a.localhost/offer/1.html" title="a b" target=_blank>n</A></BODY>)"},
        {"quotes and ampersands in values", R"(<a title='say "hi" & go'>x</a>)",
         R"(<BODY><A title="say &quot;hi&quot; &amp; go">x</A></BODY>)"},
        {"empty value quoted", "<input disabled>", R"(<BODY><INPUT disabled=""></BODY>)"},
        {"void elements have no end tag", "a<br>b<img src=p.jpg>", "<BODY>a<BR>b<IMG src=p.jpg></BODY>"},
        {"text escaped", "1 &lt; 2 &amp;&amp; 3 &gt; 2&nbsp;x", "<BODY>1 &lt; 2 &amp;&amp; 3 &gt; 2&nbsp;x</BODY>"},
        {"line feeds and CR LF both become CR LF", "<div>a\nb\r\nc</div>\n<div class=attributes>",
         "<BODY><DIV>a\r\nb\r\nc</DIV>\r\n<DIV class=attributes></DIV></BODY>"},
        {"script text kept verbatim, line feeds included",
         "<script type=\"text/template\">\n<div class=\"image\"><a href=\"x\">&yen;</a> if (a < b)</div></script>",
         "<BODY><SCRIPT type=\"text/template\">\n<div class=\"image\"><a href=\"x\">&yen;</a> if (a < b)</div>"
         "</SCRIPT></BODY>"},
        {"comments kept", "<!-- note -->x", "<BODY><!-- note -->x</BODY>"},
        {"entities in text become characters", "<em>&yen;12</em>", "<BODY><EM>¥12</EM></BODY>"},
        {"Chinese text", "<span>￥</span> <em>价格</em>", "<BODY><SPAN>￥</SPAN> <EM>价格</EM></BODY>"},
    };
    std::unique_ptr<QWebEnginePage> page(newPage(nullptr));
    for (const Case& c : cases) {
        // Each case's body is wrapped in a minimal page that declares UTF-8, so the UTF-8 case
        // strings load as written.
        const std::string html = std::string("<!DOCTYPE html><html><head><meta charset=utf-8></head><body>") +
                                 c.body + "</body></html>";
        ASSERT_TRUE(loadHtml(*page, html)) << c.what;
        const std::string document = serializeDocument(*page);
        // The written document is compared in GBK, so the UTF-8 expectation is converted before a
        // byte-for-byte comparison.
        EXPECT_EQ(bodyOf(document), text::utf8ToGbk(c.want)) << c.what;
        // rfind with start position 0 can only match at the very beginning, so this checks that
        // the document opens with <HTML>.
        EXPECT_EQ(document.rfind("<HTML>", 0), 0u) << c.what << ": the root element comes first, no document type";
    }
}

TEST(DocumentSerializer, CharactersOutsideGbkBecomeQuestionMarks) {
    std::unique_ptr<QWebEnginePage> page(newPage(nullptr));
    // A four-byte UTF-8 character, which GBK cannot hold, sits between a and z.
    ASSERT_TRUE(loadHtml(*page, "<html><head><meta charset=utf-8></head><body>a\xF0\x9F\x98\x80z</body></html>"));
    // The expected text is plain ASCII, so it needs no GBK conversion.
    EXPECT_EQ(bodyOf(serializeDocument(*page)), "<BODY>a?z</BODY>");
}

}  // namespace
}  // namespace caixing::browser::test
