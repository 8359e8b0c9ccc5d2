/*
 * Turns an Open API gateway reply into a GatewayRefusal, and a refusal into its kind, its
 * seller-facing text and its identity. readGatewayRefusal tries the XML forms first when the reply
 * loaded as XML, and otherwise reads the raw body as one JSON object with JsonTop, converting its
 * UTF-8 values to GBK. Every form goes through make, which tidies code and message with
 * tidyMessage, classifies them with classifyRefusal (code table first, then message words) and,
 * for call limits only, pulls the reset time out of the message with resetTime.
 */
#include "copyrun/gateway_refusal.h"

#include <array>
#include <cctype>
#include <map>

#include "text/bytes.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

namespace caixing::copyrun {
namespace {

// Byte limit of a tidied code or message; tidyMessage never cuts a two-byte character to meet it.
constexpr std::size_t kMessageLimit = 300;

// Matched against the trimmed code with equalsNoCase; the first entry in table order wins.
struct CodeEntry {
    std::string_view code;
    RefusalKind kind;
};

// The gateway's own codes, compared without case.
constexpr std::array kCodes = {
    CodeEntry{"gw.AppKeyNotExist", RefusalKind::UnknownKey},
    CodeEntry{"gw.AppKeyNotExists", RefusalKind::UnknownKey},
    CodeEntry{"gw.AppKeyMissing", RefusalKind::UnknownKey},
    CodeEntry{"gw.InvalidAppKey", RefusalKind::UnknownKey},
    CodeEntry{"isv.appkey-not-exists", RefusalKind::UnknownKey},
    CodeEntry{"gw.SignatureInvalid", RefusalKind::Signature},
    CodeEntry{"gw.SignatureMissing", RefusalKind::Signature},
    CodeEntry{"gw.SignatureError", RefusalKind::Signature},
    CodeEntry{"gw.InvalidSignature", RefusalKind::Signature},
    CodeEntry{"isv.invalid-signature", RefusalKind::Signature},
    CodeEntry{"gw.APIACLDecline", RefusalKind::NoRight},
    CodeEntry{"gw.ACLDecline", RefusalKind::NoRight},
    CodeEntry{"gw.QosAppFrequencyLimit", RefusalKind::CallLimit},
    CodeEntry{"gw.QosApiFrequencyLimit", RefusalKind::CallLimit},
    CodeEntry{"gw.AppCallLimited", RefusalKind::CallLimit},
    CodeEntry{"gw.ApiCallLimited", RefusalKind::CallLimit},
    CodeEntry{"isv.app-call-limited", RefusalKind::CallLimit},
    CodeEntry{"gw.IPNotAllowed", RefusalKind::IpNotAllowed},
    CodeEntry{"gw.IpDecline", RefusalKind::IpNotAllowed},
    CodeEntry{"gw.IPWhiteListDecline", RefusalKind::IpNotAllowed},
    CodeEntry{"isv.ip-not-allowed", RefusalKind::IpNotAllowed},
    CodeEntry{"gw.APIUnsupported", RefusalKind::UnknownMethod},
    CodeEntry{"gw.APINotExist", RefusalKind::UnknownMethod},
    CodeEntry{"gw.ApiNotFound", RefusalKind::UnknownMethod},
    CodeEntry{"gw.AccessTokenMissing", RefusalKind::AccessToken},
    CodeEntry{"gw.AccessTokenInvalid", RefusalKind::AccessToken},
    CodeEntry{"gw.AccessTokenExpired", RefusalKind::AccessToken},
    CodeEntry{"gw.InvalidAccessToken", RefusalKind::AccessToken},
    CodeEntry{"gw.ExpiredAccessToken", RefusalKind::AccessToken},
};

// Matched as a substring of the ASCII-lowercased message, first hit in table order: "access token
// signature error" gives AccessToken, because the token words come before "signature".
struct WordEntry {
    std::string_view words;  // lower case
    RefusalKind kind;
};

// Words of a message where the code says nothing the program knows (a numeric
// code, or none), in the order they are tried.
constexpr std::array kWords = {
    WordEntry{"access_token", RefusalKind::AccessToken},
    WordEntry{"access token", RefusalKind::AccessToken},
    WordEntry{"accesstoken", RefusalKind::AccessToken},
    WordEntry{"need user authorized", RefusalKind::AccessToken},
    WordEntry{"signature", RefusalKind::Signature},
    WordEntry{"appkey is not exist", RefusalKind::UnknownKey},
    WordEntry{"appkey not exist", RefusalKind::UnknownKey},
    WordEntry{"app key not exist", RefusalKind::UnknownKey},
    WordEntry{"invalid app key", RefusalKind::UnknownKey},
    WordEntry{"invalid appkey", RefusalKind::UnknownKey},
    WordEntry{"(acl)", RefusalKind::NoRight},
    WordEntry{"acl decline", RefusalKind::NoRight},
    WordEntry{"call limit", RefusalKind::CallLimit},
    WordEntry{"frequency", RefusalKind::CallLimit},
    WordEntry{"quota", RefusalKind::CallLimit},
    WordEntry{"white list", RefusalKind::IpNotAllowed},
    WordEntry{"whitelist", RefusalKind::IpNotAllowed},
    WordEntry{"ip not allowed", RefusalKind::IpNotAllowed},
    WordEntry{"illegal ip", RefusalKind::IpNotAllowed},
    WordEntry{"unknown api", RefusalKind::UnknownMethod},
    WordEntry{"api unsupported", RefusalKind::UnknownMethod},
    WordEntry{"api not exist", RefusalKind::UnknownMethod},
    WordEntry{"invalid method", RefusalKind::UnknownMethod},
    WordEntry{"timeout", RefusalKind::Timeout},
    WordEntry{"timed out", RefusalKind::Timeout},
    WordEntry{"time out", RefusalKind::Timeout},
};

// --- the JSON form: only the top level of one object is read ---

class JsonTop {
public:
    // Keeps only a view, so the text must outlive the reader; i_ is the one cursor that every
    // helper advances.
    explicit JsonTop(std::string_view s) : s_(s) {}

    // The top-level members whose values are strings or plain values (numbers,
    // true, false; null gives empty text). False when s is not one object.
    bool read(std::map<std::string, std::string>& out) {
        // A leading UTF-8 byte-order mark is skipped.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
        space();
        if (!take('{')) return false;
        space();
        // "{}" reads as true with nothing added.
        if (take('}')) return true;
        for (;;) {
            space();
            std::string key;
            if (!string(key)) return false;
            space();
            if (!take(':')) return false;
            space();
            std::string value;
            if (peek() == '"') {
                if (!string(value)) return false;
                // A repeated key keeps the last string or plain value.
                out[key] = value;
            } else if (peek() == '{' || peek() == '[') {
                // Objects and arrays are skipped and their key is not recorded, so the caller's
                // lookup later finds empty text for it.
                if (!skipNested()) return false;
            } else {
                // A bare value runs up to a comma, a closing brace or whitespace and is not
                // checked further, so a bare word such as abc is kept as text; an empty run (as in
                // ":,") fails.
                const std::size_t start = i_;
                while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && !text::isWhitespace(s_[i_])) ++i_;
                value = std::string(s_.substr(start, i_ - start));
                if (value.empty()) return false;
                out[key] = value == "null" ? std::string() : value;
            }
            space();
            if (take(',')) continue;
            // After the last member only "}" may follow; bytes after the closing brace are not
            // looked at.
            return take('}');
        }
    }

private:
    // Gives '\0' at the end, so take and the loops never read past the text.
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    bool take(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    void space() {
        while (i_ < s_.size() && text::isWhitespace(s_[i_])) ++i_;
    }
    // Encodes a code point as UTF-8: 0x4E2D becomes E4 B8 AD.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Reads exactly four hex digits, advancing the cursor as it goes; fewer than four left, or a
    // non-hex digit, fails.
    bool hex4(unsigned& out) {
        if (i_ + 4 > s_.size()) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    // A string (UTF-8 as it stands, escapes decoded).
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
                        i_ += 2;
                        unsigned low = 0;
                        if (!hex4(low)) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                // Any other escaped character, such as a quote, a backslash or "/", stands for
                // itself.
                default: out += e;
            }
        }
        // A string without its closing quote fails.
        return false;
    }
    // Counts opening and closing brackets of either kind from the current one until the depth
    // returns to zero; strings are consumed whole, so brackets inside them do not count.
    bool skipNested() {
        int depth = 0;
        while (i_ < s_.size()) {
            const char c = peek();
            if (c == '"') {
                std::string ignored;
                if (!string(ignored)) return false;
                continue;
            }
            ++i_;
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return true;
        }
        return false;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// True when n digits start at position at; false when they would run past the end.
bool digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[at + k]))) return false;
    return true;
}

// "YYYY-MM-DD HH:MM:SS", else "HH:MM:SS", else "HH:MM", the first in message.
std::string resetTime(std::string_view m) {
    // A full date and time anywhere in the message wins over a bare clock time, whichever comes
    // first.
    for (std::size_t i = 0; i < m.size(); ++i)
        if (digits(m, i, 4) && m.substr(i + 4, 1) == "-" && digits(m, i + 5, 2) && m.substr(i + 7, 1) == "-" &&
            digits(m, i + 8, 2) && m.substr(i + 10, 1) == " " && digits(m, i + 11, 2) && m.substr(i + 13, 1) == ":" &&
            digits(m, i + 14, 2) && m.substr(i + 16, 1) == ":" && digits(m, i + 17, 2))
            return std::string(m.substr(i, 19));
    for (std::size_t i = 0; i < m.size(); ++i) {
        // A clock time must not begin inside a longer number: in "123:45" no time is found,
        // because position 0 is followed by '3' and position 1 follows a digit.
        if (i > 0 && std::isdigit(static_cast<unsigned char>(m[i - 1]))) continue;
        if (!digits(m, i, 2) || m.substr(i + 2, 1) != ":" || !digits(m, i + 3, 2)) continue;
        // Seconds are taken when present: "10:30:15" gives 8 bytes, "10:30" gives 5.
        if (m.substr(i + 5, 1) == ":" && digits(m, i + 6, 2)) return std::string(m.substr(i, 8));
        return std::string(m.substr(i, 5));
    }
    return {};
}

// One line of at most kMessageLimit bytes (not cutting a double-byte character),
// the secret masked.
std::string tidyMessage(std::string message, std::string_view secret) {
    // The secret is masked before the cut, so no part of it can survive at the end of a shortened
    // message.
    if (!secret.empty()) message = text::replaceAll(message, secret, "***");
    for (char& c : message)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    message = text::trimWhitespace(message);
    if (message.size() <= kMessageLimit) return message;
    std::size_t end = 0;
    while (end < message.size()) {
        // A byte of 0x81 or more is taken as the lead of a two-byte GBK character; with 299 single
        // bytes and then a lead byte, the text is cut to 299.
        const std::size_t step = static_cast<unsigned char>(message[end]) >= 0x81 ? 2 : 1;
        if (end + step > kMessageLimit) break;
        end += step;
    }
    message.resize(end);
    return message;
}

// always: the reply is a refusal even when its texts tidy to nothing.
std::optional<GatewayRefusal> make(std::string code, std::string message, std::string_view secret,
                                   bool always = false) {
    GatewayRefusal r;
    r.code = tidyMessage(std::move(code), secret);
    r.message = tidyMessage(std::move(message), secret);
    // Without always, a reply whose code and message both tidy to nothing is no refusal.
    if (!always && r.code.empty() && r.message.empty()) return std::nullopt;
    r.kind = classifyRefusal(r.code, r.message);
    // resetsAt stays empty for every kind but CallLimit.
    if (r.kind == RefusalKind::CallLimit) r.resetsAt = resetTime(r.message);
    return r;
}

}  // namespace

// The kind is written as the decimal of its enum position: code gw.ACLDecline with kind NoRight
// gives "code:gw.ACLDecline|3".
std::string GatewayRefusal::identity() const {
    const std::string k = text::dec(static_cast<int>(kind));
    if (!code.empty()) return "code:" + code + "|" + k;
    if (kind != RefusalKind::Other) return "kind:" + k;
    return "message:" + message;
}

RefusalKind classifyRefusal(std::string_view code, std::string_view message) {
    const std::string c = text::trimWhitespace(code);
    for (const CodeEntry& e : kCodes)
        if (text::equalsNoCase(c, e.code)) return e.kind;
    // Any code containing "timeout" is a time-out; codes that match nothing, numeric ones among
    // them, fall through to the message words.
    if (text::containsNoCase(c, "timeout")) return RefusalKind::Timeout;
    // Only ASCII letters are lowered, so GBK text in the message is compared as it stands.
    const std::string m = text::toLowerAscii(message);
    for (const WordEntry& e : kWords)
        if (text::contains(m, e.words)) return e.kind;
    return RefusalKind::Other;
}

std::string refusalMeaning(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::UnknownKey: return text::gbk("开放平台没有这个App Key");
        case RefusalKind::Signature: return text::gbk("签名不对：App Secret与App Key不配");
        case RefusalKind::NoRight: return text::gbk("该密钥没有调用此接口的权限");
        case RefusalKind::CallLimit: return text::gbk("该密钥的调用次数已达上限");
        case RefusalKind::IpNotAllowed: return text::gbk("本机的IP地址不在该密钥允许的范围内");
        case RefusalKind::UnknownMethod: return text::gbk("开放平台没有这个接口");
        case RefusalKind::AccessToken: return text::gbk("缺少访问令牌（access_token）或已过期");
        case RefusalKind::Timeout: return text::gbk("开放平台处理超时");
        case RefusalKind::Other: break;
    }
    return {};
}

std::string refusalText(const GatewayRefusal& r) {
    const std::string meaning = refusalMeaning(r.kind);
    // Other has no meaning, so its text carries no parentheses.
    const std::string inParens = meaning.empty() ? std::string() : text::gbk("（") + meaning + text::gbk("）");
    std::string out = text::gbk("开放平台拒绝了请求：");
    // Without a code the message comes straight after the prefix, with the meaning after it.
    if (r.code.empty()) return out + r.message + inParens;
    out += r.code + inParens;
    if (!r.message.empty()) out += text::gbk("：") + r.message;
    return out;
}

// Call limits reset and time-outs pass, so only the other kinds end a run.
bool refusalEndsRun(RefusalKind kind) { return kind != RefusalKind::CallLimit && kind != RefusalKind::Timeout; }

std::optional<GatewayRefusal> readGatewayRefusal(const xml::XmlDocument& reply, std::string_view body,
                                                 std::string_view secret) {
    // A non-empty root name means the reply loaded as XML, so the JSON form is not tried. A
    // non-empty msg always makes a refusal, even when it tidies to nothing.
    if (!reply.rootName().empty()) {
        std::string msg = reply.textAt("@1/msg");
        if (!msg.empty()) return make(reply.textAt("@1/code"), std::move(msg), secret, true);
        // An XML reply without msg, error_code or error_message, such as an offer, tidies to
        // nothing and gives no refusal.
        return make(reply.textAt("@1/error_code"), reply.textAt("@1/error_message"), secret);
    }
    std::map<std::string, std::string> members;
    // A body that is not one object gives nothing. A missing member reads as empty text, and
    // values are converted to GBK before tidying, so the secret is masked in GBK.
    if (!JsonTop(body).read(members)) return std::nullopt;
    return make(text::utf8ToGbk(members["error_code"]), text::utf8ToGbk(members["error_message"]), secret);
}

}  // namespace caixing::copyrun
