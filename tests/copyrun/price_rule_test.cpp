/*
 * Checks the price rule against exact decimal arithmetic: a price is multiplied by a factor,
 * shifted by an addend, raised to a floor and rounded, and any result of zero or less is left as
 * it was, as is any text that is not a positive plain number. It also checks the notes that count
 * what a rule left alone and the line built from them. It covers the forms the decimal parser
 * accepts and the GBK description of a rule.
 */
#include "copyrun/price_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/codepage.h"

namespace caixing::copyrun {
namespace {

// Only for texts that parse: the optional from parseDecimal is dereferenced without a check.
Decimal dec(const char* text) { return *parseDecimal(text); }

// Builds an enabled rule with its fields in the order enabled, factor, addend, rounding, floor;
// the floor defaults to zero.
PriceRule rule(const char* factor, const char* addend, PriceRounding rounding, const char* floor = "0") {
    return PriceRule{true, dec(factor), dec(addend), rounding, dec(floor)};
}

TEST(PriceRuleTest, ArithmeticIsDecimal) {
    using R = PriceRounding;
    const struct {
        const char* price;
        PriceRule rule;
        const char* expected;
    } cases[] = {
        {"9.90", rule("1.3", "0", R::Cent), "12.87"},      // 12.870000000000001 in binary
        {"0.10", rule("3", "0", R::Cent), "0.30"},         // 0.30000000000000004
        {"2.675", rule("1", "0", R::Cent), "2.68"},        // half up; 2.67499999... in binary
        {"1.005", rule("1", "0", R::Cent), "1.01"},
        {"19.99", rule("1.15", "0", R::Cent), "22.99"},    // 22.9885
        {"33", rule("1.3", "0", R::Cent), "42.90"},
        {"35.5", rule("1", "5", R::Cent), "40.50"},
        {"35.5000", rule("1.25", "-0.5", R::Cent), "43.88"},  // 43.875
        // Rounding goes up to the ending, never below the computed price.
        {"19.99", rule("1.15", "0", R::WholeYuan), "23.00"},
        {"20.00", rule("1", "0", R::WholeYuan), "20.00"},
        {"19.99", rule("1.15", "0", R::Point9), "23.90"},
        {"12.90", rule("1", "0", R::Point9), "12.90"},
        {"12.91", rule("1", "0", R::Point9), "13.90"},
        {"0.50", rule("1", "0", R::Point9), "0.90"},
        {"19.99", rule("1.15", "0", R::Point99), "22.99"},
        {"23.00", rule("1", "0", R::Point99), "23.99"},
        // The floor, before the rounding so both hold.
        {"1.00", rule("1.3", "0", R::Cent, "9.9"), "9.90"},
        {"1.00", rule("1.3", "0", R::Point99, "9.9"), "9.99"},
        {"10.00", rule("1.3", "0", R::Cent, "9.9"), "13.00"},
        // A result of zero or less is never written: the price stays.
        {"5.00", rule("1", "-10", R::Cent), "5.00"},
        {"9.90", rule("1", "-20", R::Cent), "9.90"},
        {"0.01", rule("0", "0", R::Point99), "0.01"},
        {"0.50", rule("1", "-0.5", R::Cent), "0.50"},
        {"0.50", rule("1", "-0.49", R::Cent), "0.01"},
        // Not a positive plain price: unchanged.
        {"0.0000", rule("1.3", "5", R::Point9), "0.0000"},
        {"", rule("1.3", "5", R::Point9), ""},
        {"1e3", rule("1.3", "5", R::Cent), "1e3"},
        {"-3", rule("1.3", "5", R::Cent), "-3"},
        {"99999999", rule("100", "0", R::Cent), "99999999"},  // beyond what the rule changes
    };
    // The failure message names the price and the rule's description, converted from GBK so it
    // prints readably.
    for (const auto& c : cases)
        EXPECT_EQ(applyPriceRule(c.rule, c.price), c.expected) << c.price << " -> " << text::gbkToUtf8(describePriceRule(c.rule));

    // Off: every text passes unchanged, whatever the numbers say.
    PriceRule off = rule("1.3", "5", R::Point9);
    // With enabled false the numbers are ignored: otherwise 9.90 would become 9.90 × 1.3 + 5 =
    // 17.87, rounded up to 17.90.
    off.enabled = false;
    for (const char* price : {"9.90", "0.0000", "35", ""}) EXPECT_EQ(applyPriceRule(off, price), price);
    // A GBK price that is not a number at all comes back byte for byte.
    EXPECT_EQ(applyPriceRule(rule("1", "0", R::Cent), text::gbk("面议")), text::gbk("面议"));
}

TEST(PriceRuleTest, NotesNameWhatTheRuleLeftAlone) {
    using R = PriceRounding;
    PriceNotes notes;
    const PriceRule minus20 = rule("1", "-20", R::Cent);
    const std::string fullWidth = text::gbk("１２");
    // Under minus20, 9.90 gives -10.10 and 0.50 gives -19.50, so both count as not positive. The
    // empty text and "0" fall in neither count, and the last four are listed as unreadable in
    // input order.
    for (const std::string& price :
         std::vector<std::string>{"9.90", "0.50", "30", "", "0", "12.345678", "1,000.00", fullWidth, "-3"})
        applyPriceRule(minus20, price, &notes);
    EXPECT_EQ(notes.notPositive, 2);  // 9.90 and 0.50; 30 becomes 10.00
    EXPECT_EQ(notes.unreadable, (std::vector<std::string>{"12.345678", "1,000.00", fullWidth, "-3"}));
    // The total of 6 is the 2 prices that are not positive plus the 4 unreadable ones, and the
    // unreadable ones are quoted in full.
    EXPECT_EQ(text::gbkToUtf8(priceNotesLine(notes)),
              "价格规则没有改动 6 个价格：结果不大于 0 的 2 个；读不懂的 4 个：12.345678、1,000.00、１２、-3");

    // Off, or nothing left alone: nothing to say.
    PriceNotes quiet;
    PriceRule off = minus20;
    off.enabled = false;
    // A rule that is off records nothing, even for an unreadable price. A rule that changes the
    // price (9.90 × 1.3 = 12.87) leaves no note.
    applyPriceRule(off, "9.90", &quiet);
    applyPriceRule(off, "1,000.00", &quiet);
    applyPriceRule(rule("1.3", "0", R::Cent), "9.90", &quiet);
    EXPECT_TRUE(quiet.empty());
    EXPECT_EQ(priceNotesLine(quiet), "");
}

// Decimals hold four places as integer units, so 12.3456 is 123456 units. Spaces and a bare point
// at either end are accepted. A fifth place, a whole part above 1000000000, a comma, a plus sign
// or a second point are refused.
TEST(PriceRuleTest, DecimalTextsAndDescription) {
    const struct {
        const char* text;
        std::optional<std::int64_t> units;
    } parses[] = {
        {"12.3456", 123456}, {" 7 ", 70000}, {"-1.5", -15000}, {"5.", 50000}, {".5", 5000},
        {"1000000000", 1000000000LL * 10000},
        {"12.34567", std::nullopt}, {"1000000001", std::nullopt}, {".", std::nullopt}, {"", std::nullopt},
        {"1,000", std::nullopt}, {"+1", std::nullopt}, {"1.2.3", std::nullopt},
    };
    for (const auto& p : parses) {
        const auto d = parseDecimal(p.text);
        EXPECT_EQ(d.has_value(), p.units.has_value()) << p.text;
        if (d && p.units) {
            EXPECT_EQ(d->units, *p.units) << p.text;
        }
    }
    // By default trailing zeros are dropped; a second argument pads to that many places.
    EXPECT_EQ(decimalText(dec("1.30")), "1.3");
    EXPECT_EQ(decimalText(dec("5"), 2), "5.00");
    EXPECT_EQ(decimalText(dec("-0.25")), "-0.25");

    // A negative addend is shown as a subtraction, and the second rule, whose floor is zero,
    // mentions no floor.
    EXPECT_EQ(text::gbkToUtf8(describePriceRule(rule("1.3", "5", PriceRounding::Point9, "9.9"))),
              "价格 × 1.3 + 5，不低于 9.9，向上取到 .9");
    EXPECT_EQ(text::gbkToUtf8(describePriceRule(rule("2", "-1.5", PriceRounding::Cent))),
              "价格 × 2 - 1.5，四舍五入到分");
}

}  // namespace
}  // namespace caixing::copyrun
