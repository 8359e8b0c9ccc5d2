/*
 * Feeds hand-built replies through an XML document into readOfferSnapshot and checks the snapshot
 * it returns. The snapshot holds the price range in cents, the stock, the SKU count and two
 * 32-character digests. Further tests cover which replies count as holding an offer or saying it
 * is gone, and how price texts become cents.
 */
#include "copyrun/offer_snapshot.h"

#include <gtest/gtest.h>

#include "xml/xml_document.h"

namespace caixing::copyrun {
namespace {

// Wraps offer fields in the success envelope the reader walks down, reporting a total of one.
std::string reply(const std::string& offer) {
    return "<rsp><Responses><Response><Result><success>true</success><result><total>1</total><toReturn>" + offer +
           "</toReturn></result></Result></Response></Responses></rsp>";
}

// Two pictures, two price ranges and two top-level SKU entries; the first entry nests two
// children, and the M child has no price of its own.
const std::string kOffer =
    "<subject>S</subject><imageList><originalImageURI>http://img/1.jpg</originalImageURI></imageList>"
    "<imageList><originalImageURI>http://img/2.jpg</originalImageURI></imageList>"
    "<amountOnSale>480</amountOnSale>"
    "<priceRanges><range>1-9</range><price>58.00</price></priceRanges>"
    "<priceRanges><range>10</range><price>52.5</price></priceRanges>"
    "<skuArray><fid>3216</fid><value>red</value>"
    "<children><fid>450</fid><value>S</value><price>60.00</price><canBookCount>10</canBookCount></children>"
    "<children><fid>450</fid><value>M</value><canBookCount>5</canBookCount></children></skuArray>"
    "<skuArray><fid>450</fid><value>one</value><price>49.995</price><canBookCount>7</canBookCount></skuArray>";

history::OfferSnapshot snapshotOf(const std::string& bytes) {
    xml::XmlDocument doc;
    doc.load(bytes, true, true);
    return readOfferSnapshot(doc, "42");
}

TEST(OfferSnapshotTest, PricesStockSkusAndPictures) {
    const history::OfferSnapshot s = snapshotOf(reply(kOffer));
    EXPECT_EQ(s.offerId, "42");
    // The lowest price among ranges and SKUs wins: 49.995 rounds to 5000 cents, below the 5250 of
    // the 52.5 range; the high of 6000 comes from the S child's 60.00, above the 58.00 range.
    EXPECT_EQ(s.priceLow, 5000);  // 49.995 rounds up
    EXPECT_EQ(s.priceHigh, 6000);
    EXPECT_EQ(s.stock, 480);
    EXPECT_EQ(s.skuCount, 3);  // two children and one entry of its own
    EXPECT_EQ(s.skuDigest.size(), 32u);
    EXPECT_EQ(s.pictureDigest.size(), 32u);

    // Each fact moves its own digest, and only that one.
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string offer = kOffer;
        // Each replaced text occurs once in kOffer, so only that fact changes.
        offer.replace(offer.find(from), from.size(), to);
        return snapshotOf(reply(offer));
    };
    // Bookable count is SKU data, so it moves the SKU digest while amountOnSale, and with it the
    // stock, stays 480.
    const history::OfferSnapshot stock = changed("<canBookCount>5<", "<canBookCount>0<");
    EXPECT_NE(stock.skuDigest, s.skuDigest);
    EXPECT_EQ(stock.pictureDigest, s.pictureDigest);
    const history::OfferSnapshot picture = changed("2.jpg", "3.jpg");
    EXPECT_NE(picture.pictureDigest, s.pictureDigest);
    EXPECT_EQ(picture.skuDigest, s.skuDigest);
    const history::OfferSnapshot otherValue = changed("<value>M<", "<value>L<");
    EXPECT_NE(otherValue.skuDigest, s.skuDigest);
    EXPECT_FALSE(snapshotOf(reply("<subject>S</subject>")).skuDigest.empty());  // no SKUs is a state too
}

TEST(OfferSnapshotTest, WhichRepliesSayTheOfferIsGone) {
    struct Case {
        const char* what;
        std::string bytes;
        bool holds, gone;
    };
    // Among these cases only the accepted reply with total 0 and no toReturn marks the offer gone;
    // an error reply, empty bytes and non-XML are neither holding nor gone.
    const Case cases[] = {
        {"an offer", reply(kOffer), true, false},
        {"accepted, no toReturn",
         "<rsp><Responses><Response><Result><success>true</success><result><total>0</total></result></Result>"
         "</Response></Responses></rsp>",
         false, true},
        {"error reply", "<error_response><msg>limit</msg><code>7</code></error_response>", false, false},
        {"no reply at all", "", false, false},
        {"not XML", "<html", false, false},
    };
    for (const Case& c : cases) {
        xml::XmlDocument doc;
        doc.load(c.bytes, true, true);
        EXPECT_EQ(replyHoldsOffer(doc), c.holds) << c.what;
        EXPECT_EQ(replySaysOfferGone(doc), c.gone) << c.what;
    }
    // With nothing to read, -1 marks price and stock as unknown and the SKU count stays zero.
    const history::OfferSnapshot none = snapshotOf("");
    EXPECT_EQ(none.priceLow, -1);
    EXPECT_EQ(none.stock, -1);
    EXPECT_EQ(none.skuCount, 0);
}

TEST(OfferSnapshotTest, PriceTexts) {
    // Prices round half up to cents (12.345 gives 1235, 12.344 gives 1234); empty text, letters, a
    // comma decimal, a missing leading digit and a minus sign all give -1.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"58", 5800}, {"58.5", 5850}, {"58.00", 5800}, {"0.0000", 0}, {"12.345", 1235},
        {"12.344", 1234}, {"", -1}, {"abc", -1}, {"1,5", -1}, {".5", -1}, {"-3", -1},
    };
    for (const auto& [t, cents] : cases) EXPECT_EQ(priceCents(t), cents) << t;
}

}  // namespace
}  // namespace caixing::copyrun
