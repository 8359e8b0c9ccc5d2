// A ListingBrowser without a window: navigate() loads the page at once through
// the web engine (full profile, shared cookie store), following redirects
// itself (at most 10) so that currentAddress() is the final address. The
// document is the body as received. complete() and busy() report an idle,
// finished browser.
#pragma once

#include <string>

#include "collect/listing_browser.h"

namespace caixing::collect {

class HttpListingBrowser : public ListingBrowser {
public:
    void navigate(const std::string& url) override;
    std::string currentAddress() const override { return address_; }
    bool complete() const override { return true; }
    bool busy() const override { return false; }
    std::string documentHtml() override { return document_; }
    int httpStatus() const override { return status_; }

    // The address a Location header value points to, seen from base.
    static std::string resolveLocation(const std::string& base, const std::string& location);

private:
    std::string address_;
    std::string document_;
    int status_ = 0;
};

}  // namespace caixing::collect
