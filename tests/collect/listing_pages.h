// Small listing pages of the four layouts, as the window's browser writes them
// out (upper-case tags, bare attribute values, CR LF), in GBK.
#pragma once

#include <string>
#include <vector>

#include "text/codepage.h"

namespace caixing::collect::testpages {

// One offer; the layout functions paste each field in unescaped.
struct Item {
    std::string id, name, price;  // UTF-8; an empty price writes no price block
};

// Ordinary layout: the name is both the link's title attribute and its text, and the price follows
// a full-width yen sign.
inline std::string ordinaryItem(const Item& i) {
    std::string s = "<LI class=offer>\r\n<DIV class=title id=t" + i.id +
                    "><A title=\"" + i.name + "\" href=\"http://detail.localhost:8866/offer/" + i.id +
                    ".html\" target=_blank>" + i.name + "</A></DIV>\r\n<DIV class=attributes>\r\n";
    if (!i.price.empty()) s += "<SPAN class=price><SPAN>￥</SPAN> <EM>" + i.price + "</EM></SPAN>\r\n";
    return s + "</DIV></LI>\r\n";
}

// Like the ordinary layout, but the link has no title attribute and the price has no span around
// it.
inline std::string wangpuItem(const Item& i) {
    std::string s = "<LI>\r\n<P class=title id=t" + i.id + "><A href=\"http://detail.localhost:8866/offer/" + i.id +
                    ".html\" target=_blank>" + i.name + "</A></P>\r\n<DIV class=attributes>\r\n";
    if (!i.price.empty()) s += "<SPAN>￥</SPAN> <EM>" + i.price + "</EM>\r\n";
    return s + "</DIV></LI>\r\n";
}

// Lower-case, quoted and LF-ended: the name appears only as the link's title, and the price
// follows an &yen; entity.
inline std::string shopStreetItem(const Item& i) {
    std::string s = "\n<div class=\"image\">\n  <a href=\"http://detail.localhost:8866/offer/" + i.id +
                    ".html\" title=\"" + i.name + "\" target=\"_blank\"><img src=\"x.jpg\"></a></div>\n";
    if (!i.price.empty()) s += "<span class=\"yen\">&yen;</span>\n        \t<em>" + i.price + "</em>\n";
    return s;
}

// The ID goes into the link's query string, followed by an escaped &amp; and one more parameter.
inline std::string tmallItem(const Item& i) {
    std::string s = "<dd><a class=\"item-name\" data-x=\"1\" href=\"http://detail.tmall.localhost:8866/item.htm?id=" +
                    i.id + "&amp;rn=5\" target=\"_blank\">" + i.name + "</a></dd>\r\n";
    if (!i.price.empty()) s += "<span>￥</span> <em>" + i.price + "</em>\r\n";
    return s;
}

// Built in UTF-8 and turned into GBK once at the end, so items, head and tail must all be UTF-8;
// head follows the BODY tag and tail comes before the closing tags.
inline std::string page(std::string (*item)(const Item&), const std::vector<Item>& items,
                        const std::string& head = "", const std::string& tail = "") {
    std::string s = "<HTML><HEAD><TITLE>shop</TITLE></HEAD>\r\n<BODY>" + head + "\r\n";
    for (const Item& i : items) s += item(i);
    return text::gbk(s + tail + "</BODY></HTML>");
}

}  // namespace caixing::collect::testpages
