// The values of one "offer.get" reply that the data package needs, and the
// composite texts built from them. Texts are GBK, as the document holds them.
#pragma once

#include "copyrun/copy_settings.h"

#include <string>
#include <string_view>

namespace caixing::xml {
class XmlDocument;
}

namespace caixing::copyrun {

// Fields of the package that is not being built stay empty.
struct OfferFields {
    std::string title;              // both packages; cleaned, quotes not doubled
    std::string amount;             // both
    std::string productUnitWeight;  // both
    std::string featureText;        // Business Assistant
    std::string priceRangeText;     // Business Assistant
    std::string skuText;            // Business Assistant
    std::string skuPictureText;     // Business Assistant
    std::string amountOnSale;       // Business Assistant
    std::string postCategryId;      // Business Assistant
    std::string sendGoodsId;        // Business Assistant
    std::string freightTemplateId;  // Business Assistant
    std::string termOfferProcess;   // Business Assistant
    std::string skuTradeSupported;  // Business Assistant: "1" or "0"
    std::string skuPropsText;       // Taobao Assistant
    std::string retailPrice;        // Taobao Assistant
};

// Reads the fields from a loaded reply without changing it. For the Business
// Assistant (kind == BusinessAssistant) it walks, in document order, the
// "productFeatureList", "priceRanges", "skuArray" and "skuPics/3216" elements;
// any other kind builds the Taobao Assistant fields. Never fails: a missing
// element reads as empty text, a missing list as no entries.
//
// Values that the feature, SKU and SKU-picture texts put between their fixed
// pieces have their quote characters doubled, since those texts go into quoted
// fields; the title keeps its quotes as they are (picture names are made from it;
// the record doubles them).
//
// Every price the package carries (the retail price, the price ranges, the SKU
// prices and retail prices) passes through rule; the default rule is off and
// leaves them as the reply has them.
OfferFields extractOfferFields(const xml::XmlDocument& doc, OutputKind kind, const PriceRule& rule = PriceRule{});

// The title cleaning: "&amp;" -> " ", "amp;" removed, "&apos;" -> "'", and each of
// "*", "|", "<", ">", "?" -> " ", in this order.
std::string cleanTitle(std::string_view subject);

}  // namespace caixing::copyrun
