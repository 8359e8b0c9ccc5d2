// The gateway's refusals as the sandbox writes them: each kind a seller meets
// (an unknown app key, a wrong signature, no right to the method, a call limit,
// an address not allowed, an unknown method, a missing access token) in each
// form the gateway uses: a msg element under the root (with a numeric code),
// an error_code / error_message pair in XML, or the same pair in JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace caixing::sandbox {

enum class RefusalKind { AppKey, Signature, Acl, Limit, Ip, Method, Token };
enum class RefusalForm { Msg, XmlCode, Json };

struct Refusal {
    RefusalKind kind = RefusalKind::AppKey;
    RefusalForm form = RefusalForm::Msg;
};

// "KIND" or "KIND:FORM" with KIND one of appkey, signature, acl, limit, ip,
// method, token and FORM one of msg (the default), xml, json.
std::optional<Refusal> parseRefusal(std::string_view text);

struct RefusalReply {
    int status = 200;
    std::string contentType;
    std::string body;
};

// The reply of a refused call. detail fills the message where it names
// something (the appkey, the method's path). The msg form's texts of an
// unknown key, a wrong signature and a call limit are those of the gateway's
// own checks; a limit said with resetsAt names the time it resets.
RefusalReply refusalReply(Refusal refusal, std::string_view detail, bool resetsAt = false);

}  // namespace caixing::sandbox
