// What the copy history keeps of one offer, read from a loaded "offer.get" reply:
// the lowest and highest price over the price ranges and the SKUs, the stock
// (amountOnSale), the number of SKUs and a digest of the SKU table (specs,
// prices, stock), and a digest of the main picture addresses. Prices are the
// supplier's, before any price rule.
#pragma once

#include <string_view>

#include "history/copy_history.h"

namespace caixing::xml {
class XmlDocument;
}

namespace caixing::copyrun {

// Reads the snapshot without changing the document; call it before the field
// extraction, which consumes the SKU elements for the Business Assistant. The
// title, source, package and time are left for the caller. A reply without an
// offer gives no prices (-1), no stock (-1), no SKUs and empty digests.
history::OfferSnapshot readOfferSnapshot(const xml::XmlDocument& doc, std::string_view offerId);

// Whether the reply holds an offer ("toReturn"). An error reply, a reply that is
// not XML and a reply without "toReturn" do not.
bool replyHoldsOffer(const xml::XmlDocument& doc);
// An accepted reply without an offer: no error text at "@1/msg", a root, and no
// "toReturn" (the offer was taken down).
bool replySaysOfferGone(const xml::XmlDocument& doc);

// A decimal price text ("58", "58.5", "58.00", "0.0000") in hundredths, rounded
// half up; -1 when the text is not a price.
std::int64_t priceCents(std::string_view text);

}  // namespace caixing::copyrun
