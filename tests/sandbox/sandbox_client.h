// Small client helpers for talking to a running sandbox in tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "support/sandbox_process.h"

namespace caixing::sandbox::test {

// GET path on the named host ("shop-1", "gw", ...) of the sandbox; the Host
// header carries "name.localhost:PORT". Redirects are not followed.
httplib::Result get(const SandboxProcess& sandbox, std::string_view hostName, const std::string& path,
                    httplib::Headers headers = {});

// The request target of a signed offer.get call, built from the published rule
// independently of the sandbox's own code.
std::string signedOfferTarget(std::string_view offerId, std::string_view appkey, std::string_view appsecret);

// Every match of a listing pattern over GBK text, as the program searches pages
// (TextPattern, case ignored): for each match its groups 1.. as text.
std::vector<std::vector<std::string>> searchAll(std::string_view gbkPattern, const std::string& gbkText);

}  // namespace caixing::sandbox::test
