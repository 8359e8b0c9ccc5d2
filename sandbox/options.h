// Command-line options of caixing-sandbox.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "refusals.h"

namespace caixing::sandbox {

enum class ConfigMode { Normal, Empty, NoChildren, Close };

struct SandboxOptions {
    int port = 8866;                 // 0: an ephemeral port
    int items = 120;                 // number of ordinary catalogue offers
    std::uint64_t seed = 1;          // varies ordinary offers and the choice of faulty replies
    int latencyMs = 0;               // added before every reply
    double faultRate = 0.0;          // share of offer replies that fail (0..1)
    std::set<int> exhaustedKeys;     // 1-based credential numbers answered with a limit error
    int rotation = 3;                // k of the stored credential rotation (1..7)
    bool printSettings = false;      // print the [SITE] section and exit
    ConfigMode configMode = ConfigMode::Normal;
    int hangMs = 95000;              // how long a "time-out" fault holds its reply
    int slowPictureMs = 3000;        // delay of the slow picture
    int lateListMs = 1000;           // script-written listings appear this long after the load event
    int revision = 1;                // catalogue state: each revision after 1 changes the shops' offers
    // Pictures of the ordinary offers: -1 keeps the seeded choice (1..5 main
    // pictures, 1..2 description pictures of the fixed set); otherwise each offer
    // has exactly this many, served under /main/<id>/ and /desc/<id>/.
    int mainPictures = -1;
    int descriptionPictures = -1;
    int pictureKb = 0;               // size of those pictures (a JPEG padded to N KB); 0: a bare 1x1 JPEG
    bool oddPictures = false;        // main picture 1 WebP, main picture 2 over 3 MB, description picture 1 WebP
    bool endlessPicture = false;     // main picture 1 of the first ordinary offer never ends (/pic/endless.jpg)
    int pictureLatencyMs = -1;       // delay before every reply of the picture hosts; -1: --latency-ms
    std::string requestLog;          // file that receives one line "host path" per request; empty: none
    std::optional<Refusal> gatewayError;  // every gateway call refused so
    int tlsPort = -1;                // HTTPS port (0: an ephemeral one); -1: none
    std::string tlsCertificate;      // where the HTTPS certificate is written; empty: a temporary folder
    // The marketplace's defences against walks; each counts the listing pages
    // (requests with "pageNum") it has let through. 0: off.
    int checkAfter = 0;              // after every N pages, the next goes to the security check
    int throttleAfter = 0;           // after N pages, the next throttleCount answers are "too many requests"
    int throttleCount = 0;
    int loginAfter = 0;              // after N pages, the login page until a login
};

// Parses argv[1..]; on a bad flag returns nothing and sets error.
std::optional<SandboxOptions> parseOptions(const std::vector<std::string>& args, std::string& error);

// The flag summary printed by --help.
std::string usageText();

// The [SITE] section of the settings file that points the program at a sandbox
// listening on port with the given rotation. Lines end in CR LF.
std::string siteSettingsText(int port, int rotation);

}  // namespace caixing::sandbox
