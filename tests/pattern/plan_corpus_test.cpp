// The search plans against the engines alone over the texts the program meets
// in the sandbox: every offer's description (as the gateway sends it and after
// the clean-up) and every listing page of every shop, whole shop and category.
#include "plan_support.h"

#include "pattern/pattern_matcher.h"
#include "pattern/text_pattern.h"

#include "copyrun/description.h"
#include "copyrun/pictures.h"
#include "sandbox/catalogue.h"
#include "sandbox/pages.h"
#include "xml/xml_document.h"

#include <gtest/gtest.h>

namespace caixing::pattern {
namespace {

using sandbox::Catalogue;

std::vector<std::string> sandboxTexts() {
    sandbox::SandboxOptions options;
    options.items = 120;
    const Catalogue catalogue(options, 8866);
    std::vector<std::string> ids = catalogue.specialOfferIds();
    for (int i = 0; i < options.items; ++i) ids.push_back(std::to_string(sandbox::kFirstOrdinaryOffer + i));
    std::vector<std::string> texts;
    for (const std::string& id : ids) {
        xml::XmlDocument doc;
        doc.load(catalogue.offerReply(id), true, true);
        const std::string details = doc.textAt("rsp/Responses/Response/Result/result/toReturn/details");
        texts.push_back(details);
        texts.push_back(copyrun::cleanDescriptionText(details));
    }
    for (const sandbox::Shop& shop : catalogue.shops()) {
        const int pages = static_cast<int>((shop.offerIds.size() + sandbox::kPageSize - 1) / sandbox::kPageSize);
        for (int page = 1; page <= std::max(pages, 1); ++page)
            texts.push_back(sandbox::listingPage(catalogue, {&shop, false, 0, page}));
        for (int c = 1; c <= 2; ++c)
            texts.push_back(sandbox::listingPage(catalogue, {&shop, true, shop.number * 100 + c, 1}));
    }
    return texts;
}

TEST(SearchPlanCorpus, SameMatchesAsTheEnginesOnSandboxTexts) {
    const std::vector<std::string> texts = sandboxTexts();
    ASSERT_GT(texts.size(), 250u);
    for (const auto& p : plansupport::programPatterns()) {
        for (const std::string& text : texts) {
            ASSERT_TRUE(plansupport::sameWithAndWithoutPlans(p, text)) << p.pattern;
        }
    }
    // The corpus does exercise the patterns: every one but the background
    // pattern finds something somewhere (the sandbox's one background has its
    // quotes escaped, which the clean-up turns into four; random texts cover it).
    for (const auto& p : plansupport::programPatterns()) {
        if (p.pattern == copyrun::kBackgroundPicturePattern) continue;
        bool found = false;
        for (const std::string& text : texts) {
            if (p.dialect == detail::Dialect::Bytes) {
                TextPattern t;
                t.compile(p.pattern, false);
                found = found || !t.searchAll(text).empty();
            } else {
                PatternMatcher m;
                m.create(p.pattern);
                found = found || m.execute(text) > 0;
            }
        }
        EXPECT_TRUE(found) << "no sandbox text matches " << p.pattern;
    }
}

}  // namespace
}  // namespace caixing::pattern
