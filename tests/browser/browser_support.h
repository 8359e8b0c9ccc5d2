// Shared helpers of the browser tests: the sandbox (one per process), site
// settings that point at it, loading pages, and processing events for a while.
#pragma once

#include <chrono>
#include <string>

#include "collect/listing_browser.h"
#include "platform/site_settings.h"
#include "support/sandbox_process.h"

class QWebEnginePage;

namespace caixing::browser::test {

// Started on first use with --latency-ms 0 and --late-list-ms kLateListMs;
// lives until the process ends.
SandboxProcess& sandbox();
// How long after its load event shop 9's script writes its list: well past the
// 300 ms a page must stay unchanged, well within the three passes of a slow walk.
inline constexpr int kLateListMs = 1000;
// "http://" + the sandbox host of name + path.
std::string address(std::string_view name, std::string_view path);
// The [SITE] settings the sandbox prints, loaded the way the program loads them.
platform::SiteSettings sandboxSite();

// How long a test waits (QTest::qWaitFor) for the browser to reach a state; only
// keeps a broken build from hanging, nothing is asserted about time.
inline constexpr int kWaitMs = 20000;

// Processes events for the given time.
void pump(std::chrono::milliseconds time);

// Sets html (UTF-8) as page's content and waits for the load to finish.
bool loadHtml(QWebEnginePage& page, const std::string& html);
// Loads url in page and waits for the load to finish (true when it did).
bool loadUrl(QWebEnginePage& page, const std::string& url);

// Listing fetch hooks for tests: each 200 ms wait becomes a 50 ms stretch of
// event processing (the browser still needs real time to load a page).
collect::ListingFetchHooks quickFetchHooks();

// Forgets every cookie in the browser profile and the web store.
void forgetAllCookies();

// One run of the program in the restart test (a child process of the test
// binary): "login" logs in to the sandbox at sandboxHost ("login.localhost:PORT"'s
// port taken from it) in the browser and ends; "check" starts afresh and
// reports whether the web engine's store holds the login. Exit code 0: done.
int restartStep(const std::string& step, const std::string& port);

}  // namespace caixing::browser::test
