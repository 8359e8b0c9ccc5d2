/*
 * Points the embedded browser's profile into the private folder and blanks the cookie file
 * setting.
 */
#include "browser_home.h"

#include <cstdlib>

namespace caixing::testing {

PrivateBrowserHome::PrivateBrowserHome() {
    setenv("CAIXING_BROWSER_DATA", (folder_.path() / "browser").c_str(), 1);
    setenv("CAIXING_COOKIE_FILE", "", 1);
}

}  // namespace caixing::testing
