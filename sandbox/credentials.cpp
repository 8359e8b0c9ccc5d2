/*
 * Holds the sandbox's fixed credential list and builds the configuration document from it. Each
 * appkey is stored rotated right by k-1 and each appsecret by k, so the decode functions undo the
 * rotation exactly by taking the last characters of the stored text and then the first ones.
 * configDocument numbers its key elements from 1 in list order, which is the same numbering
 * credentialNumber returns.
 */
#include "credentials.h"

#include <algorithm>

namespace caixing::sandbox {
namespace {

std::string lastChars(std::string_view s, int n) {
    // A count larger than the string's length is clamped, so asking for more characters than s has
    // gives all of s, as the decoding rule requires.
    if (n <= 0) return {};
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), s.size());
    return std::string(s.substr(s.size() - count));
}

std::string firstChars(std::string_view s, int n) {
    if (n <= 0) return {};
    return std::string(s.substr(0, std::min<std::size_t>(static_cast<std::size_t>(n), s.size())));
}

// Rotation to the right by places.
std::string rotateRight(std::string_view s, std::size_t places) {
    // The empty check keeps the modulo below from dividing by zero.
    if (s.empty()) return {};
    places %= s.size();
    // Rotating abcdefg by 2 puts the last two characters, fg, in front of abcde and gives fgabcde.
    // decodeAppkey with k 3 then joins the last 5 and the first 2 characters back into abcdefg.
    return std::string(s.substr(s.size() - places)) + std::string(s.substr(0, s.size() - places));
}

}  // namespace

const std::vector<Credential>& credentials() {
    static const std::vector<Credential> list{
        {"3815027", "Kq7Zm2Xw9P"},
        {"4926138", "Lr8An3Yx0Q"},
        {"5037249", "Ms9Bo4Zy1R"},
        {"6148350", "Nt0Cp5Az2S"},
    };
    return list;
}

int credentialNumber(std::string_view appkey) {
    const auto& list = credentials();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The first match wins, so the result is the element's position plus one.
        if (list[i].appkey == appkey) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string decodeAppkey(std::string_view stored, int k) {
    return lastChars(stored, 8 - k) + firstChars(stored, k - 1);
}

std::string decodeAppsecret(std::string_view stored, int k) {
    return lastChars(stored, 10 - k) + firstChars(stored, k);
}

std::string encodeAppkey(std::string_view appkey, int k) {
    return rotateRight(appkey, static_cast<std::size_t>(k - 1));
}

std::string encodeAppsecret(std::string_view appsecret, int k) {
    return rotateRight(appsecret, static_cast<std::size_t>(k));
}

std::string configDocument(int k) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config>\r\n";
    int number = 0;
    for (const Credential& c : credentials()) {
        doc += "  <key id=\"" + std::to_string(++number) + "\" appkey=\"" + encodeAppkey(c.appkey, k) +
               "\" appsecret=\"" + encodeAppsecret(c.appsecret, k) + "\"/>\r\n";
    }
    doc += "</config>\r\n";
    return doc;
}

std::string configDocumentWithoutChildren() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config></config>\r\n";
}

}  // namespace caixing::sandbox
