// HTML pages of the marketplace web hosts. Listing pages are written the way
// the program's embedded browser writes a document back out (tag names in
// capitals, an attribute value quoted only when it holds anything but letters,
// digits, "-", "_" and ".", CR LF line breaks), so the program's listing
// patterns apply to them whether they come through the browser or directly.
// Markup that two layouts need in its original, quoted lower-case form stands
// as the raw text of a script template, which the browser keeps verbatim.
// All pages are GBK bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"

namespace caixing::sandbox {

struct ListingRequest {
    const Shop* shop = nullptr;
    bool category = false;  // a category list (else the whole shop)
    int categoryNumber = 0;
    int page = 1;
    int lateListMs = 0;     // a script-written list appears this long after the load event
};

std::string listingPage(const Catalogue& catalogue, const ListingRequest& request);
// "/offer/<id>.html" on the item detail host and "/item.htm?id=" on the Tmall-like hosts.
std::string itemPage(const Catalogue& catalogue, const Offer& offer);
std::string notFoundPage();
std::string securityCheckPage();
// The check a walk is sent to (option checkAfter): its "验证" control (a link,
// id "verify") passes the check and returns to returnUrl.
std::string checkPage(const Catalogue& catalogue, const std::string& returnUrl);
// The marketplace's "too many requests" page.
std::string throttledPage();
// The login form; with a return address (option loginAfter) the login goes
// back there instead of over the locked shop.
std::string loginPage(const Catalogue& catalogue, const std::string& returnUrl = {});
std::string loggedInPage();

// An attribute written as the browser writes it: bare when the value holds only
// letters, digits, "-", "_" and "."; otherwise in double quotes.
std::string browserAttribute(std::string_view name, std::string_view value);

}  // namespace caixing::sandbox
