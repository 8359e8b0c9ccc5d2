// What the copy-run benchmarks share: the keys of a running sandbox, read as the
// program reads them at start; a list of the sandbox's ordinary offers; the
// options of a run that fetches every picture; and a view that shows nothing.
#pragma once

#include <cstdio>
#include <string>

#include "copyrun/copy_run.h"
#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "itemlist/item_list.h"
#include "platform/site_settings.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "text/codepage.h"
#include "web/com_web_request.h"

namespace caixing::bench {

struct QuietView : copyrun::CopyRunView {
    void showMessage(std::string_view, std::string_view) override {}
    void setRunning(bool) override {}
    void showCompletion(int, int, int) override {}
    void pauseCaptionChanged(bool) override {}
};

// The sandbox's site settings (written into folder as "site.ini") and the keys
// its configuration document gives. An empty pool when the request failed.
inline copyrun::CredentialPool sandboxKeys(const caixing::testing::SandboxProcess& sandbox, const caixing::testing::TempFolder& folder,
                                           platform::SiteSettings& site) {
    const std::string ini = folder.file("site.ini");
    caixing::testing::writeFile(ini, sandbox.siteSettingsIni());
    site = platform::loadSiteSettings(ini);
    web::ComWebRequest config;
    config.url = site.configBaseUrl + "/logo.xml";
    return copyrun::loadCredentials(web::comWebRequest(config), site.credentialRotation);
}

// Rows for the sandbox's ordinary offers 1 to count (IDs 600000000001, ...).
inline void appendOffers(itemlist::ItemList& list, int count) {
    for (int i = 1; i <= count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "6%011d", i);
        list.append({"item", "", "", id});
    }
}

// A Taobao package at packagePath (UTF-8) with every picture fetched:
// description pictures on, links removed, a failed picture retried then dropped.
inline void everyPictureSettings(copyrun::CopySettings& settings, const std::string& packagePath) {
    settings.setOutputKind(copyrun::OutputKind::TaobaoAssistant);
    settings.setHyperlinkPolicy(copyrun::HyperlinkPolicy::Remove);
    settings.setPictureFailurePolicy(copyrun::PictureFailurePolicy::RetryThenDelete);
    settings.setDownloadDescriptionPictures(true);
    settings.setSavePathAndDerive(text::utf8ToGbk(packagePath));
}

}  // namespace caixing::bench
