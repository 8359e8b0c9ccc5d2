/*
 * Turns a refusal spec into the reply the sandbox gateway sends. parseRefusal reads "KIND" or
 * "KIND:FORM" by matching KIND against the name column of wordsOf. refusalReply takes the same
 * kind's numeric and gateway codes from wordsOf and its message text from messageOf, then wraps
 * them in one of three forms. The msg form keeps status 200 and leaves its body to errorReply; the
 * XML and JSON forms carry status 400 and the gateway code string.
 */
#include "refusals.h"

#include "catalogue.h"
#include "markup.h"

namespace caixing::sandbox {
namespace {

// The three spellings of one kind: the word parseRefusal accepts, the gateway code used by the XML
// and JSON forms, and the numeric code the msg form passes to errorReply.
struct Words {
    std::string_view name, code, number;
};

Words wordsOf(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::AppKey: return {"appkey", "gw.AppKeyNotExist", "401"};
        case RefusalKind::Signature: return {"signature", "gw.SignatureInvalid", "401"};
        case RefusalKind::Acl: return {"acl", "gw.APIACLDecline", "403"};
        case RefusalKind::Limit: return {"limit", "gw.QosAppFrequencyLimit", "403"};
        case RefusalKind::Ip: return {"ip", "gw.IPNotAllowed", "403"};
        case RefusalKind::Method: return {"method", "gw.APIUnsupported", "404"};
        case RefusalKind::Token: return {"token", "gw.AccessTokenInvalid", "401"};
    }
    return {};
}

// Only the AppKey and Method texts use detail, and only the Limit text depends on resetsAt.
std::string messageOf(RefusalKind kind, std::string_view detail, bool resetsAt) {
    switch (kind) {
        case RefusalKind::AppKey: return "Request AppKey is not exist: " + std::string(detail);
        case RefusalKind::Signature: return "Request signature is invalid";
        case RefusalKind::Acl: return "AppKey is not allowed(acl)";
        case RefusalKind::Limit:
            return resetsAt ? "App call limited: the daily quota of this AppKey is used up, it resets at 00:00:00"
                            : "App call limited: the daily quota of this AppKey is used up";
        case RefusalKind::Ip: return "The IP address 127.0.0.1 is not in the white list of this AppKey";
        case RefusalKind::Method: return "Unknown API: " + std::string(detail);
        case RefusalKind::Token: return "Request need user authorized: the access_token is missing or expired";
    }
    return {};
}

// Only the double quote and the backslash get a backslash in front, so a"b becomes a\"b. Every
// other character, control characters included, is copied as it is.
std::string jsonEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// With no colon, substr(0, npos) keeps the whole text as the kind and the form stays Msg. For
// example, "limit:json" gives the kind word "limit" and the form Json.
std::optional<Refusal> parseRefusal(std::string_view text) {
    Refusal r;
    const auto colon = text.find(':');
    const std::string_view kind = text.substr(0, colon);
    // An unknown form is refused before the kind is looked at, so "acl:html" gives nothing even
    // though "acl" is valid.
    if (colon != std::string_view::npos) {
        const std::string_view form = text.substr(colon + 1);
        if (form == "msg") r.form = RefusalForm::Msg;
        else if (form == "xml") r.form = RefusalForm::XmlCode;
        else if (form == "json") r.form = RefusalForm::Json;
        else return std::nullopt;
    }
    // The kind word must equal a name exactly and case matters, so "AppKey" is refused while
    // "appkey" is accepted.
    for (RefusalKind k : {RefusalKind::AppKey, RefusalKind::Signature, RefusalKind::Acl, RefusalKind::Limit,
                          RefusalKind::Ip, RefusalKind::Method, RefusalKind::Token}) {
        if (wordsOf(k).name == kind) {
            r.kind = k;
            return r;
        }
    }
    return std::nullopt;
}

RefusalReply refusalReply(Refusal refusal, std::string_view detail, bool resetsAt) {
    const Words w = wordsOf(refusal.kind);
    const std::string message = messageOf(refusal.kind, detail, resetsAt);
    RefusalReply reply;
    switch (refusal.form) {
        // The msg form keeps the default status 200, and errorReply builds the body from the
        // numeric code and the message.
        case RefusalForm::Msg:
            reply.contentType = "text/xml;charset=UTF-8";
            reply.body = errorReply(w.number, message);
            break;
        case RefusalForm::XmlCode:
            // The message passes through escapeMarkup before it goes between the error_message
            // tags, because detail may carry any text from the request path.
            reply.status = 400;
            reply.contentType = "text/xml;charset=UTF-8";
            reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error_response><error_code>" + std::string(w.code) +
                         "</error_code><error_message>" + escapeMarkup(message, false) + "</error_message></error_response>";
            break;
        case RefusalForm::Json:
            // The request_id is always the fixed text "sandbox"; the code and message are written
            // as quoted JSON strings.
            reply.status = 400;
            reply.contentType = "application/json;charset=UTF-8";
            reply.body = "{\"error_code\":\"" + std::string(w.code) + "\",\"error_message\":\"" + jsonEscaped(message) +
                         "\",\"request_id\":\"sandbox\"}";
            break;
    }
    return reply;
}

}  // namespace caixing::sandbox
