// What the Open API gateway says when it refuses a call, read from its reply in
// any of the forms it uses:
//   <error_response><msg>TEXT</msg><code>N</code></error_response>   (a msg under the root)
//   <error_response><error_code>C</error_code><error_message>TEXT</error_message></error_response>
//   {"error_code":"C","error_message":"TEXT", ...}                  (JSON, UTF-8)
// and what such a refusal means for the seller, in Chinese, for the kinds a
// seller can act on. Texts are GBK.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace caixing::xml {
class XmlDocument;
}

namespace caixing::copyrun {

enum class RefusalKind {
    Other,          // a refusal the program has no meaning for
    UnknownKey,     // the app key does not exist
    Signature,      // the signature does not match (wrong secret)
    NoRight,        // the key may not call this method (ACL)
    CallLimit,      // the key's call limit is reached; it resets
    IpNotAllowed,   // this machine's address is not allowed for the key
    UnknownMethod,  // the gateway has no such method
    AccessToken,    // the call needs an access token, missing or expired
    Timeout,        // the gateway timed out behind the call
};

struct GatewayRefusal {
    std::string code;     // as the gateway gave it; empty when the reply has none
    std::string message;  // as the gateway gave it (one line, at most 300 bytes)
    RefusalKind kind = RefusalKind::Other;
    // For a call limit: the time the gateway says it resets, as written in its
    // message ("2026-12-18 00:00:00" or "00:00:00"); empty when it says none.
    std::string resetsAt;

    // What makes two refusals "the same": the code and kind, or where the reply
    // has no code, the kind, or for an unknown kind the message.
    std::string identity() const;
    bool operator==(const GatewayRefusal&) const = default;
};

// The refusal a reply carries; nothing for any other reply (an offer, an empty
// or broken body). reply is the body as loaded (convert on) into document;
// body the bytes as they came, read only when they are not XML (JSON form).
// Any text of the secret is masked in the message.
std::optional<GatewayRefusal> readGatewayRefusal(const xml::XmlDocument& reply, std::string_view body,
                                                 std::string_view secret = {});

// The kind of a refusal by its code (the gateway's "gw.*" codes), else by the
// words of its message.
RefusalKind classifyRefusal(std::string_view code, std::string_view message);
// What a kind means for the seller; empty for Other.
std::string refusalMeaning(RefusalKind kind);
// "开放平台拒绝了请求：" + code + "（" + meaning + "）" + "：" + message (parts that
// are empty left out; without a code the message stands first).
std::string refusalText(const GatewayRefusal& refusal);
// Whether refusals of this kind on every key end a run early: not a call limit,
// which resets, and not a time-out.
bool refusalEndsRun(RefusalKind kind);

}  // namespace caixing::copyrun
