// "测试密钥": one signed gateway call per key, before any run, to tell a seller
// which of their keys work. With an offer ID the call is offer.get for it (the
// call a run makes); without, the gateway's time method. Texts are GBK.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "copyrun/credentials.h"
#include "copyrun/gateway_refusal.h"

namespace caixing::copyrun {

struct KeyTestResult {
    enum class Outcome {
        Works,        // the gateway answered without refusing
        Refused,      // the gateway refused (refusal)
        NoReply,      // no reply came (error)
        Certificate,  // the gateway's certificate could not be verified (error)
    };
    Outcome outcome = Outcome::NoReply;
    GatewayRefusal refusal;
    std::string error;     // what failed, for NoReply and Certificate
    std::string offerId;   // the offer asked for; empty: the time method
    std::string title;     // the offer's title when the reply carries one
};

// One call with key to the gateway (openApiGatewayHost; may name https://).
// abandon (may be null) ends the wait at once (NoReply).
KeyTestResult testKey(const ApiCredential& key, std::string_view gatewayHost, std::string_view offerId,
                      std::shared_ptr<const std::atomic<bool>> abandon = {});

// "密钥 N（38***27）：" followed by what the result says: "可以读取宝贝 ID：title",
// "可以调用开放平台（时间接口）", the refusal as refusalText(), "没有回复：error" or
// "无法验证开放平台的证书：error".
std::string keyTestLine(int number, const ApiCredential& key, const KeyTestResult& result);

}  // namespace caixing::copyrun
