// Test helpers: a browser that serves canned pages, and the log's messages
// without their time stamps.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collect/listing_browser.h"
#include "platform/run_log.h"
#include "text/codepage.h"

namespace caixing::collect::fakes {

class CannedBrowser : public ListingBrowser {
public:
    std::map<std::string, std::string> pages;      // address -> document (GBK)
    std::map<std::string, std::string> redirects;  // address -> where the browser ends up
    std::vector<std::string> visited;
    bool isComplete = true;
    std::function<void(const std::string&)> onNavigate;

    void navigate(const std::string& url) override {
        visited.push_back(url);
        auto r = redirects.find(url);
        current_ = r == redirects.end() ? url : r->second;
        if (onNavigate) onNavigate(url);
    }
    std::string currentAddress() const override { return current_; }
    bool complete() const override { return isComplete; }
    bool busy() const override { return false; }
    std::string documentHtml() override {
        auto p = pages.find(current_);
        return p == pages.end() ? std::string() : p->second;
    }

private:
    std::string current_;
};

// Log lines as UTF-8 messages: the time stamp (which holds no space) and
// the final CR LF removed.
inline std::vector<std::string> messages(const std::string& all) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find("\r\n", start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 2;
        std::size_t space = line.find(' ');
        out.push_back(text::gbkToUtf8(space == std::string::npos ? line : line.substr(space)));
    }
    return out;
}

}  // namespace caixing::collect::fakes
