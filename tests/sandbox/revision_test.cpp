// Catalogue revisions: each revision after the first changes the shops' offers
// in the ways a shop sync must notice.
#include <gtest/gtest.h>

#include <algorithm>

#include "sandbox/catalogue.h"
#include "sandbox/options.h"

namespace caixing::sandbox::test {
namespace {

Catalogue catalogueAt(int revision) {
    SandboxOptions options;
    options.revision = revision;
    return Catalogue(options, 8866);
}

bool has(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(RevisionTest, TheNextRevisionChangesEveryShopInEachWay) {
    const Catalogue first = catalogueAt(1);
    const Catalogue second = catalogueAt(2);
    EXPECT_TRUE(first.revisions().empty());
    ASSERT_EQ(second.revisions().size(), 1u);
    const RevisionChanges& c = second.revisions()[0];
    // Shop 1 lists 20 of the 120 ordinary offers: two of each kind of change.
    const std::vector<std::string>& before = first.shop(1)->offerIds;
    const std::vector<std::string>& after = second.shop(1)->offerIds;
    ASSERT_EQ(before.size(), 20u);
    EXPECT_EQ(after.size(), 20u);  // two unlisted, two new
    EXPECT_EQ(after, second.shop(9)->offerIds);
    EXPECT_EQ(first.shop(8)->offerIds, second.shop(8)->offerIds);
    EXPECT_TRUE(has(after, "700000000211"));
    EXPECT_TRUE(has(after, "700000000212"));
    EXPECT_EQ(c.added.size(), 12u);  // six shops

    int unlistedInShop1 = 0;
    for (const std::string& id : c.unlisted) {
        EXPECT_FALSE(has(second.shop(1)->offerIds, id) && has(before, id)) << id;
        EXPECT_EQ(second.offerReply(id), missingOfferReply()) << id;
        unlistedInShop1 += has(before, id);
    }
    EXPECT_EQ(unlistedInShop1, 2);
    for (const std::string& id : c.goneListed) EXPECT_EQ(second.offerReply(id), missingOfferReply()) << id;
    for (const auto* changed : {&c.pricesUp, &c.stockToZero, &c.skuAdded}) {
        ASSERT_FALSE(changed->empty());
        for (const std::string& id : *changed) EXPECT_NE(first.offerReply(id), second.offerReply(id)) << id;
    }
    // Unchanged offers answer byte for byte as before.
    for (const std::string& id : after) {
        const bool changed = has(c.pricesUp, id) || has(c.stockToZero, id) || has(c.skuAdded, id) ||
                             has(c.goneListed, id) || has(c.added, id);
        if (!changed) {
            EXPECT_EQ(first.offerReply(id), second.offerReply(id)) << id;
        }
    }
    const Offer* raised = second.offer(c.pricesUp.front());
    const Offer* old = first.offer(c.pricesUp.front());
    EXPECT_NE(raised->priceRanges.front().second, old->priceRanges.front().second);
}

}  // namespace
}  // namespace caixing::sandbox::test
