/*
 * Makes one signed gateway call with a single key, sorts the reply into works, refused, no reply
 * or certificate failure, and turns that result into one GBK log line. testKey picks the time
 * method or offer.get by whether an offer ID is given, and keyTestLine reads only the result it
 * returns.
 */
#include "copyrun/key_test.h"

#include "copyrun/offer_request.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "web/web_request.h"
#include "xml/xml_document.h"

namespace caixing::copyrun {

KeyTestResult testKey(const ApiCredential& key, std::string_view gatewayHost, std::string_view offerId,
                      std::shared_ptr<const std::atomic<bool>> abandon) {
    KeyTestResult result;
    result.offerId = std::string(offerId);
    web::WebRequest request;
    request.url = offerId.empty() ? buildTimeAddress(key, gatewayHost) : buildOfferAddress(offerId, key, gatewayHost);
    request.abandon = std::move(abandon);
    request.timeoutSeconds = 30;
    const web::WebResponse response = web::request(request, web::Profile::Basic);
    // Checked before the body, so a certificate failure is reported as such whatever body or error
    // text came with it.
    if (response.certificateFailed) {
        result.outcome = KeyTestResult::Outcome::Certificate;
        result.error = response.error;
        return result;
    }
    // The outcome stays NoReply; a blank error text becomes "empty reply" so the line never ends
    // on nothing.
    if (response.body.empty()) {
        result.error = response.error.empty() ? std::string("empty reply") : response.error;
        return result;
    }
    xml::XmlDocument reply;
    reply.load(response.body, true, true);
    if (std::optional<GatewayRefusal> refusal = readGatewayRefusal(reply, response.body, key.appsecret)) {
        result.outcome = KeyTestResult::Outcome::Refused;
        result.refusal = std::move(*refusal);
        return result;
    }
    result.outcome = KeyTestResult::Outcome::Works;
    // The time method has no offer, so only an offer.get reply is searched for a subject;
    // keyTestLine reports an empty title separately.
    if (!offerId.empty()) result.title = reply.textAt("rsp/Responses/Response/Result/result/toReturn/subject");
    return result;
}

std::string keyTestLine(int number, const ApiCredential& key, const KeyTestResult& r) {
    std::string line = text::gbk("密钥 ") + text::dec(number) + text::gbk("（") + maskedKey(key.appkey) + text::gbk("）：");
    switch (r.outcome) {
        case KeyTestResult::Outcome::Works:
            if (r.offerId.empty()) return line + text::gbk("可以调用开放平台（时间接口）");
            if (r.title.empty()) return line + text::gbk("可以调用开放平台，但宝贝 ") + r.offerId + text::gbk(" 没有读到标题");
            return line + text::gbk("可以读取宝贝 ") + r.offerId + text::gbk("：") + r.title;
        case KeyTestResult::Outcome::Refused: return line + refusalText(r.refusal);
        case KeyTestResult::Outcome::NoReply: return line + text::gbk("没有回复：") + r.error;
        case KeyTestResult::Outcome::Certificate: return line + text::gbk("无法验证开放平台的证书：") + r.error;
    }
    // Reached only for an outcome value outside the four cases.
    return line;
}

}  // namespace caixing::copyrun
