/*
 * Builds the HTML the sandbox serves for marketplace pages: shop listing pages in four layouts, an
 * offer's item page, and the security check, throttling, login and not-found pages. Text is
 * assembled in UTF-8 and converted to GBK at the end, matching the charset the pages declare; the
 * all-ASCII not-found page is the one left unconverted. listingPage takes the requested page's
 * offers from the Catalogue and renders each through the entry function of the shop's layout, with
 * the count markers in front. It adds the decoy and broken-link cases the shop asks for, and can
 * hide the whole list inside a delayed script.
 */
#include "pages.h"

#include "markup.h"

#include <algorithm>

#include "text/codepage.h"

namespace caixing::sandbox {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Page text is escaped with quotes, so a double quote in a name becomes &quot; as well.
std::string htmlEscape(std::string_view text) { return escapeMarkup(text, true); }

std::string offerLink(const Catalogue& c, const std::string& id) {
    return "http://" + c.host("detail") + "/offer/" + id + ".html";
}

std::string pictureOf(const Offer& offer) {
    // The first image stands for the offer in listings; an offer without images gets an empty src.
    return offer.images.empty() ? std::string() : offer.images.front();
}

// offer points into the Catalogue, so an Entry is only usable while the Catalogue lives. link is
// the address written for the item and can differ from offerLink, as it does for new Tmall and
// broken-link entries.
struct Entry {
    const Offer* offer;
    std::string link;
};

// One listed item in the layout of the shop. Every part ends with CR LF except
// inside script templates, whose text keeps its own LF line breaks.
std::string ordinaryEntry(const Entry& e) {
    // Uppercase tags and unquoted class values give the older markup style. Attributes go through
    // browserAttribute so they are quoted only when needed, while the visible name is escaped as
    // element text.
    const std::string& name = e.offer->listingName;
    return "<LI class=offer-item>\r\n"
           "<DIV class=image><A " + browserAttribute("href", e.link) + " target=_blank><IMG " +
           browserAttribute("alt", name) + " " + browserAttribute("src", pictureOf(*e.offer)) + "></A></DIV>\r\n"
           "<DIV class=title id=title-" + e.offer->id + "><A " + browserAttribute("title", name) + " " +
           browserAttribute("href", e.link) + " target=_blank>" + htmlEscape(name) + "</A></DIV>\r\n"
           "<DIV class=attributes><SPAN class=price><SPAN class=yen>￥</SPAN> <EM>" + e.offer->listingPrice +
           "</EM></SPAN></DIV></LI>\r\n";
}

std::string wangpuEntry(const Entry& e) {
    const std::string& name = e.offer->listingName;
    return "<DIV class=item>\r\n"
           "<DIV class=pic><A " + browserAttribute("href", e.link) + " target=_blank><IMG " +
           browserAttribute("alt", name) + " " + browserAttribute("src", pictureOf(*e.offer)) + "></A></DIV>\r\n"
           "<H4 class=title id=t-" + e.offer->id + "><A " + browserAttribute("href", e.link) + " target=_blank>" +
           htmlEscape(name) + "</A></H4>\r\n"
           "<DIV class=attributes>\r\n"
           "<DIV class=price><SPAN class=yen>￥</SPAN> <EM>" + e.offer->listingPrice + "</EM></DIV></DIV></DIV>\r\n";
}

// Shop street and new Tmall items sit inside a script template, so their lines start with LF
// rather than CR LF, and their attributes are always quoted. The link and picture address are
// written as given, and only the name is escaped.
std::string shopStreetEntry(const Entry& e) {
    return "\n<div class=\"item\">"
           "\n<div class=\"image\">\n    <a href=\"" + e.link + "\" title=\"" + htmlEscape(e.offer->listingName) +
           "\" target=\"_blank\"><img src=\"" + pictureOf(*e.offer) + "\"></a>\n</div>"
           "\n<div class=\"price\"><span class=\"symbol\">&yen;</span>\n        \t<em>" + e.offer->listingPrice +
           "</em></div>\n</div>";
}

std::string newTmallEntry(const Entry& e) {
    return "\n<dl class=\"item\" data-id=\"" + e.offer->id + "\">"
           "\n<dt class=\"photo\"><a href=\"" + e.link + "\" target=\"_blank\"><img src=\"" + pictureOf(*e.offer) +
           "\"></a></dt>"
           "\n<dd class=\"detail\"><a class=\"item-name\" data-spm=\"d1\" href=\"" + e.link +
           "\" target=\"_blank\">" + htmlEscape(e.offer->listingName) + "</a>"
           "\n<div class=\"price\"><span class=\"c-price\">￥</span> <em>" + e.offer->listingPrice +
           "</em></div></dd></dl>";
}

// results and pages are written as decimal text into the markers chosen by the shop's
// CountMarkers. Category requests add a second result count for QuotedInScript and NoResults, the
// latter inside a script template. NoResults always writes 0 and no page count, whatever results
// holds.
std::string countMarkers(const ListingRequest& r, int results, int pages) {
    const std::string n = std::to_string(results);
    const std::string p = std::to_string(pages);
    switch (r.shop->markers) {
        case CountMarkers::OfferCount:
            return "<DIV class=search-result>共 <EM class=\"num offer-count\">" + n + "</EM>条结果，共 "
                   "<EM class=page-count>" + p + "</EM>页</DIV>\r\n";
        case CountMarkers::WangpuInfo:
            return "<DIV class=wp-info><A href=\"/page/offerlist.htm\" class=\"s erinfo_wplist\">" + n +
                   "条</A> <B class=ui-page-s-len>" + p + "</B></DIV>\r\n";
        case CountMarkers::QuotedInScript: {
            std::string raw = "\n<div class=\"search-result\"><em class=\"offer-count\">" + n + "</em>条 共<em class=\"page-count\">" +
                              p + "</em>页</div>";
            if (r.category) raw += "\n<span>共搜索到<em>" + n + "</span></em>个符合条件的产品</span>";
            return "<SCRIPT id=search-result type=text/template>" + raw + "\n</SCRIPT>\r\n";
        }
        case CountMarkers::NoPageCount:
            return "<DIV class=search-result>共 <EM class=\"num offer-count\">" + n + "</EM>条结果</DIV>\r\n";
        case CountMarkers::NoResults: {
            std::string out = "<DIV class=wp-info><A href=\"/page/offerlist.htm\" class=\"s erinfo_wplist\">0条</A></DIV>\r\n";
            if (r.category) {
                out += "<SCRIPT id=search-result type=text/template>\n<span>共搜索到<em>0</span></em>"
                       "个符合条件的产品</span>\n</SCRIPT>\r\n";
            }
            return out;
        }
    }
    // Reached only for a value outside the enum, and then the page gets no markers.
    return {};
}

// A place for the list and a script that writes it there lateMs after the
// page's load event. The markup stands in the script as a string with every
// "<", ">" and quote escaped, so no listing pattern finds it in the page itself:
// only a browser that runs the script (and waits for it) sees the items.
std::string scriptWrittenList(std::string_view list, int lateMs) {
    // For example, the list text <a href="x"> becomes "\x3ca href=\x22x\x22\x3e" in the script. A
    // backslash becomes two, and CR and LF become \r and \n, so the literal keeps the list's exact
    // bytes on a single line. Other bytes pass unchanged and are converted to GBK with the rest of
    // the page.
    std::string literal = "\"";
    for (char ch : list) {
        switch (ch) {
            case '<': literal += "\\x3c"; break;
            case '>': literal += "\\x3e"; break;
            case '"': literal += "\\x22"; break;
            case '\'': literal += "\\x27"; break;
            case '\\': literal += "\\\\"; break;
            case '\r': literal += "\\r"; break;
            case '\n': literal += "\\n"; break;
            default: literal += ch;
        }
    }
    literal += '"';
    // The empty listing div comes before the script, so getElementById finds it when the timer
    // fires lateMs after the load event.
    return "<DIV id=listing></DIV>\r\n"
           "<SCRIPT>window.addEventListener(\"load\", function () {\r\n"
           "  setTimeout(function () { document.getElementById(\"listing\").innerHTML = " + literal + "; }, " +
           std::to_string(lateMs) + ");\r\n"
           "});</SCRIPT>\r\n";
}

}  // namespace

std::string browserAttribute(std::string_view name, std::string_view value) {
    bool bare = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
    std::string out(name);
    out += '=';
    if (bare) {
        out += value;
    } else {
        out += '"';
        out += htmlEscape(value);
        out += '"';
    }
    return out;
}

std::string listingPage(const Catalogue& c, const ListingRequest& r) {
    const Shop& shop = *r.shop;
    // Category pages list only that category's offers, and NoResults shops show an empty list
    // whatever offers they hold.
    std::vector<std::string> ids = r.category ? c.categoryOffers(shop, r.categoryNumber) : shop.offerIds;
    if (shop.markers == CountMarkers::NoResults) ids.clear();
    const int results = static_cast<int>(ids.size());
    // Page counts round up and never fall below one: 17 results give (17+7)/8 = 3 pages, and 0
    // results give 1.
    const int pages = std::max(1, (results + kPageSize - 1) / kPageSize);

    std::vector<Entry> entries;
    // The loop covers the slice for r.page; for page 3 of 17 results, i runs from 16 while below
    // 17, so one item is shown. A page below 1 or past the last gives no entries. IDs the
    // Catalogue does not know are skipped, yet they are still counted in results.
    for (int i = (r.page - 1) * kPageSize; r.page >= 1 && i < std::min(results, r.page * kPageSize); ++i) {
        const Offer* offer = c.offer(ids[static_cast<std::size_t>(i)]);
        if (!offer) continue;
        std::string link = offerLink(c, offer->id);
        if (shop.layout == Layout::NewTmall) {
            // New Tmall links go to the Tmall detail host. The ampersand is already written as
            // &amp; because the link is placed into the template unescaped.
            link = "http://" + c.host("detail.tmall") + "/item.htm?id=" + offer->id + "&amp;spm=a1z10.3-c.w4002";
        }
        entries.push_back({offer, link});
    }
    // A listed item whose link yields no offer ID, on the first page only.
    if (shop.brokenLink && r.page == 1 && !entries.empty()) {
        Entry broken = entries.front();
        broken.link = shop.layout == Layout::NewTmall
                          ? "http://" + c.host("detail.tmall") + "/item.htm?id=" + broken.offer->id
                          : "http://" + c.host("detail") + "/item/" + broken.offer->id;
        entries.push_back(broken);
    }

    std::string title = "沙盒店铺" + std::to_string(shop.number) + (r.category ? " - 分类" : " - 供应产品");
    std::string page = "<HTML><HEAD><TITLE>" + title + "</TITLE>\r\n"
                       "<META content=\"text/html; charset=gbk\" http-equiv=Content-Type></HEAD>\r\n"
                       "<BODY>\r\n<DIV id=header><H1 class=shop-name>沙盒店铺" + std::to_string(shop.number) +
                       "</H1></DIV>\r\n";
    // The count markers open the list, so a script-written shop hides them along with the items.
    std::string list = countMarkers(r, results, pages);
    switch (shop.layout) {
        case Layout::Ordinary:
            list += "<UL class=offer-list>\r\n";
            for (const Entry& e : entries) list += ordinaryEntry(e);
            list += "</UL>\r\n";
            break;
        case Layout::Wangpu:
            list += "<DIV class=offer-list>\r\n";
            for (const Entry& e : entries) list += wangpuEntry(e);
            list += "</DIV>\r\n";
            break;
        case Layout::ShopStreet:
            list += "<SCRIPT id=shop-street-list type=text/template>";
            for (const Entry& e : entries) list += shopStreetEntry(e);
            list += "\n</SCRIPT>\r\n";
            break;
        case Layout::NewTmall:
            list += "<SCRIPT id=tmall-item-list type=text/template>";
            for (const Entry& e : entries) list += newTmallEntry(e);
            list += "\n</SCRIPT>\r\n";
            break;
    }
    // The next link always names r.page + 1, even on the last page. The decoy is the bare special
    // offer, rendered in the ordinary layout after the pager whatever the shop's layout, and it is
    // left out when the Catalogue lacks that offer.
    if (shop.pagerDecoy) {
        // The pager, then a recommended item that is not part of the list.
        list += "<DIV class=pagination data-widget-config=\"{&quot;name&quot;:&quot;分页器&quot;}\">"
                "<A class=next href=\"?&amp;pageNum=" + std::to_string(r.page + 1) + "\">下一页</A></DIV>\r\n";
        if (const Offer* decoy = c.offer(kOfferBare)) {
            list += "<UL class=recommend>\r\n" + ordinaryEntry({decoy, offerLink(c, decoy->id)}) + "</UL>\r\n";
        }
    }
    page += shop.scriptWritten ? scriptWrittenList(list, r.lateListMs) : list;
    page += "</BODY></HTML>";
    // Conversion comes last, so every UTF-8 literal above, including the yen sign and the Chinese
    // title, reaches the client in GBK as the META tag declares.
    return text::utf8ToGbk(page);
}

// The offer ID goes into the script and detailUrl as it is, while the name is escaped for the
// title and the heading. detailUrl has the same form as the link offerLink builds for listings.
std::string itemPage(const Catalogue& c, const Offer& offer) {
    std::string page = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n"
                       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\r\n"
                       "<title>" + htmlEscape(offer.listingName) + "</title>\r\n</head>\r\n<body>\r\n"
                       "<script type=\"text/javascript\">\r\nvar iDetailConfig = {\r\n"
                       "offer_id:\"" + offer.id + "\",\r\n"
                       "memberId:\"b2b-sandbox\",\r\n"
                       "detailUrl:\"http://" + c.host("detail") + "/offer/" + offer.id + ".html\"\r\n};\r\n"
                       "</script>\r\n"
                       "<h1 class=\"d-title\">" + htmlEscape(offer.listingName) + "</h1>\r\n"
                       "<div class=\"price\">￥" + offer.listingPrice + "</div>\r\n"
                       "</body>\r\n</html>\r\n";
    return text::utf8ToGbk(page);
}

std::string notFoundPage() {
    // Only ASCII text, so this page is returned without GBK conversion.
    return "<!DOCTYPE html>\r\n<html><head><title>404 Not Found</title></head>\r\n"
           "<body><h1>404 Not Found</h1></body></html>\r\n";
}

std::string securityCheckPage() {
    return text::utf8ToGbk("<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>安全验证</title></head>\r\n"
                           "<body><h1>安全验证</h1><p>您的访问受到限制，请登录后再试。</p></body></html>\r\n");
}

std::string checkPage(const Catalogue& c, const std::string& returnUrl) {
    // The form submits by GET to /verify.htm on the sec host and carries returnUrl, escaped, in a
    // hidden field.
    return text::utf8ToGbk("<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>安全验证</title></head>\r\n"
                           "<body><h1>安全验证</h1><p>您的访问受到限制，请完成验证后继续。</p>\r\n"
                           "<form id=\"check\" method=\"get\" action=\"http://" + c.host("sec") + "/verify.htm\">\r\n"
                           "<input type=\"hidden\" name=\"return\" value=\"" + htmlEscape(returnUrl) + "\">\r\n"
                           "<input type=\"submit\" id=\"verify\" value=\"验证\">\r\n"
                           "</form></body></html>\r\n");
}

std::string throttledPage() {
    return text::utf8ToGbk("<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>访问太频繁</title></head>\r\n"
                           "<body><h1>访问太频繁</h1><p>亲，慢慢来，请稍后再试。</p></body></html>\r\n");
}

std::string loginPage(const Catalogue& c, const std::string& returnUrl) {
    // An empty returnUrl leaves out the hidden return field altogether.
    const std::string back =
        returnUrl.empty() ? std::string()
                          : "<input type=\"hidden\" name=\"return\" value=\"" + htmlEscape(returnUrl) + "\">";
    // The user and password fields come filled in, so the form can be submitted by GET to the
    // login host without any typing.
    return text::utf8ToGbk("<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>会员登录</title></head>\r\n"
                           "<body><h1>会员登录</h1>\r\n"
                           "<form id=\"login\" method=\"get\" action=\"http://" + c.host("login") + "/login.htm\">\r\n"
                           "<input name=\"user\" value=\"sandbox\"><input type=\"password\" name=\"password\" value=\"sandbox\">" +
                           back + "\r\n"
                           "<input type=\"submit\" id=\"submit\" value=\"登录\">\r\n"
                           "</form></body></html>\r\n");
}

std::string loggedInPage() {
    return text::utf8ToGbk("<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>登录成功</title></head>\r\n"
                           "<body><h1>登录成功</h1></body></html>\r\n");
}

}  // namespace caixing::sandbox
