// A browser that serves canned pages. (Log lines: support/log_lines.h.)
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collect/listing_browser.h"

namespace caixing::collect::fakes {

// A ListingBrowser serving canned documents: navigate records the request, applies at most one
// redirect, and every later query reads the maps under the address it landed on.
class CannedBrowser : public ListingBrowser {
public:
    std::map<std::string, std::string> pages;      // address -> document (GBK)
    std::map<std::string, std::string> redirects;  // address -> where the browser ends up
    std::map<std::string, int> statuses;           // address -> HTTP status (none: 0)
    std::vector<std::string> visited;
    bool isComplete = true;
    // Runs after current_ is set, with the requested address, so it can change pages, statuses or
    // redirects before the document is read.
    std::function<void(const std::string&)> onNavigate;

    void navigate(const std::string& url) override {
        visited.push_back(url);
        auto r = redirects.find(url);
        // Redirects are not chained: a target that is itself a key in redirects is not followed
        // further.
        current_ = r == redirects.end() ? url : r->second;
        if (onNavigate) onNavigate(url);
    }
    std::string currentAddress() const override { return current_; }
    bool complete() const override { return isComplete; }
    bool busy() const override { return false; }
    int httpStatus() const override {
        auto s = statuses.find(current_);
        return s == statuses.end() ? 0 : s->second;
    }
    std::string documentHtml() override {
        auto p = pages.find(current_);
        // An address with no canned page reads as an empty document.
        return p == pages.end() ? std::string() : p->second;
    }

private:
    std::string current_;
};

}  // namespace caixing::collect::fakes
