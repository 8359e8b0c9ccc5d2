// A browser profile of the process's own, for tests and benchmarks that run the
// program's embedded browser: a fresh folder whose "browser" subfolder becomes
// the profile (CAIXING_BROWSER_DATA), and no cookie file (CAIXING_COOKIE_FILE
// empty), so nothing of the user's own is read or written. Create it before Qt
// starts; the folder goes with the object.
#pragma once

#include <filesystem>

#include "support/temp_folder.h"

namespace caixing::testing {

class PrivateBrowserHome {
public:
    PrivateBrowserHome();
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempFolder folder_;
};

}  // namespace caixing::testing
