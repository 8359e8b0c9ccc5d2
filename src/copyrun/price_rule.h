// Price rules: the seller's mark-up on the wholesale prices that go into the data
// package, price x factor + addend, raised to a floor, rounded up to whole yuan,
// to .9 or to .99. Off by default; then every price passes unchanged.
//
// All arithmetic is decimal (fixed point in ten-thousandths of a yuan), so
// 9.90 x 1.3 is 12.87 exactly and no binary fraction shows up in a price.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caixing::copyrun {

// Fixed-point decimal: value / 10,000.
struct Decimal {
    static constexpr std::int64_t kScale = 10000;
    std::int64_t units = 0;
    friend bool operator==(Decimal, Decimal) = default;
};

// A plain decimal number: optional "-", digits, optional "." and up to four more
// digits, spaces around ignored; at most 10^9 in size. Nothing for anything else
// ("", "12.34567", "1e3", "¥5", "1,000").
std::optional<Decimal> parseDecimal(std::string_view text);
// The shortest text with at least `minDecimals` decimals: 1.3, 12.87, 5.00.
std::string decimalText(Decimal d, int minDecimals = 0);

enum class PriceRounding { Cent = 0, WholeYuan = 1, Point9 = 2, Point99 = 3 };

struct PriceRule {
    bool enabled = false;
    Decimal factor{Decimal::kScale};  // 1
    Decimal addend{0};
    PriceRounding rounding = PriceRounding::Cent;
    Decimal floor{0};  // 0: none
    friend bool operator==(const PriceRule&, const PriceRule&) = default;
};

// The limits a rule's numbers must keep (the settings page refuses others).
inline constexpr Decimal kMaxFactor{100 * Decimal::kScale};
inline constexpr Decimal kMaxAddend{1000000 * Decimal::kScale};

// What the rule left alone in one item's prices, for its log line.
struct PriceNotes {
    int notPositive = 0;                  // results of zero or less: the price kept as it was
    std::vector<std::string> unreadable;  // prices the rule cannot read, as the reply has them
    bool empty() const { return notPositive == 0 && unreadable.empty(); }
};

// The price after the rule, with two decimals ("12.87"). The price is returned as
// it is when the rule is off, when it is empty or zero (no price, not "free"),
// when the rule cannot read it (not a plain decimal of at most four decimals,
// below zero, or beyond what the rule changes: "12.345678", "1,000.00", "面议"),
// and when the result would be zero or less (a price of 0.00 is never made).
// Steps: price x factor + addend; at least the floor; then rounded: Cent to the
// nearest cent (half up), WholeYuan up to the next whole yuan, Point9 / Point99
// up to the next price ending in .90 / .99. notes, when given, counts the prices
// kept for the last two reasons.
std::string applyPriceRule(const PriceRule& rule, std::string_view price, PriceNotes* notes = nullptr);
// One log line (GBK, without stamp and line end) saying what notes holds, e.g.
// "价格规则没有改动 2 个价格：结果不大于 0 的 1 个；读不懂的 1 个：1,000.00".
// Empty when notes is empty.
std::string priceNotesLine(const PriceNotes& notes);

// The rule for the log (GBK), e.g. "价格 × 1.3 + 5，不低于 9.9，向上取到 .9".
std::string describePriceRule(const PriceRule& rule);

}  // namespace caixing::copyrun
