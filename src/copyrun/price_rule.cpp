/*
 * Turns price text into fixed-point Decimal units with four decimals, applies a PriceRule (factor,
 * addend, floor, rounding) and writes the result back with at least two decimals. Prices the rule
 * cannot change are returned as given and counted in PriceNotes, which priceNotesLine sums up in
 * one GBK line; describePriceRule renders the rule itself in GBK.
 */
#include "copyrun/price_rule.h"

#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::copyrun {
namespace {

constexpr std::int64_t kMaxIntegerPart = 1000000000;         // parseDecimal's bound
constexpr std::int64_t kMaxPriceUnits = 10000000 * Decimal::kScale;  // prices the rule changes
// With four decimals a price times a factor carries eight, so one cent is kScale * kScale / 100 of
// those units.
constexpr std::int64_t kUnitsPerCent = Decimal::kScale * Decimal::kScale / 100;  // in price x factor

// Up to the next cent count that ends in `ending` (90 or 99) within its yuan.
std::int64_t upToEnding(std::int64_t cents, std::int64_t ending) {
    if (cents <= ending) return ending;
    // Cents 1234 with ending 90: (1234 - 90 + 99) / 100 * 100 + 90 = 1290; 1290 stays 1290, and 50
    // becomes 90.
    return (cents - ending + 99) / 100 * 100 + ending;
}

}  // namespace

// Accepts optional spaces, one "-", digits and at most one "." with up to four digits after it:
// "12.5" gives 12 * kScale + 5000, ".5" and "5." are accepted, while "-", "", a fifth decimal or
// any other character give nothing.
std::optional<Decimal> parseDecimal(std::string_view text) {
    const std::string trimmed = text::trimSpaces(text);
    std::string_view s = trimmed;
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    std::int64_t whole = 0, fraction = 0;
    int wholeDigits = 0, fractionDigits = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++wholeDigits) {
        whole = whole * 10 + (s[i] - '0');
        // Checked per digit, so an integer part above the bound is rejected before it can
        // overflow.
        if (whole > kMaxIntegerPart) return std::nullopt;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++fractionDigits) {
            if (fractionDigits == 4) return std::nullopt;
            fraction = fraction * 10 + (s[i] - '0');
        }
    }
    if (i != s.size() || wholeDigits + fractionDigits == 0) return std::nullopt;
    for (int k = fractionDigits; k < 4; ++k) fraction *= 10;
    const std::int64_t units = whole * Decimal::kScale + fraction;
    return Decimal{negative ? -units : units};
}

std::string decimalText(Decimal d, int minDecimals) {
    const std::int64_t magnitude = d.units < 0 ? -d.units : d.units;
    std::string out = d.units < 0 ? "-" : "";
    out += text::dec(magnitude / Decimal::kScale);
    // Adding kScale before converting keeps leading zeros: a remainder of 50 becomes "10050", then
    // "0050".
    std::string fraction = text::dec(magnitude % Decimal::kScale + Decimal::kScale).substr(1);  // 4 digits
    while (static_cast<int>(fraction.size()) > minDecimals && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
    return out;
}

std::string applyPriceRule(const PriceRule& rule, std::string_view price, PriceNotes* notes) {
    if (!rule.enabled) return std::string(price);
    const std::optional<Decimal> p = parseDecimal(price);
    // A zero price is returned as given and not noted; a negative, too large or unreadable one is
    // noted only when it is not blank.
    if (p && p->units == 0) return std::string(price);  // no price
    if (!p || p->units < 0 || p->units > kMaxPriceUnits) {
        if (notes && !text::trimSpaces(price).empty()) notes->unreadable.emplace_back(price);
        return std::string(price);
    }

    // In units of 10^-8 yuan: the product of two four-decimal numbers is exact.
    std::int64_t v = p->units * rule.factor.units + rule.addend.units * Decimal::kScale;
    const std::int64_t floor = rule.floor.units * Decimal::kScale;
    if (v < floor) v = floor;
    // Checked after the floor, so a positive floor lifts a result that would otherwise be zero or
    // below.
    if (v <= 0) {
        if (notes) ++notes->notPositive;
        return std::string(price);
    }
    std::int64_t cents = 0;
    switch (rule.rounding) {
        // Half up: 1250 cents gives "12.50"; WholeYuan rounds up to 1300 cents ("13.00"), Point9
        // to 1290 ("12.90") and Point99 to 1299 ("12.99").
        case PriceRounding::Cent: cents = (v + kUnitsPerCent / 2) / kUnitsPerCent; break;
        case PriceRounding::WholeYuan: cents = (v + 100 * kUnitsPerCent - 1) / (100 * kUnitsPerCent) * 100; break;
        case PriceRounding::Point9: cents = upToEnding((v + kUnitsPerCent - 1) / kUnitsPerCent, 90); break;
        case PriceRounding::Point99: cents = upToEnding((v + kUnitsPerCent - 1) / kUnitsPerCent, 99); break;
    }
    // Cents back to units, so decimalText always shows at least two decimals.
    return decimalText(Decimal{cents * (Decimal::kScale / 100)}, 2);
}

std::string priceNotesLine(const PriceNotes& notes) {
    // Nothing to report gives the empty string, so callers can skip the line.
    if (notes.empty()) return {};
    const int kept = notes.notPositive + static_cast<int>(notes.unreadable.size());
    std::string out = text::gbk("价格规则没有改动 ") + text::dec(kept) + text::gbk(" 个价格：");
    // The not-positive count and the unreadable list each appear only when non-zero, joined by a
    // separator when both do; unreadable prices are listed as given, in the order noted.
    if (notes.notPositive > 0) out += text::gbk("结果不大于 0 的 ") + text::dec(notes.notPositive) + text::gbk(" 个");
    if (!notes.unreadable.empty()) {
        if (notes.notPositive > 0) out += text::gbk("；");
        out += text::gbk("读不懂的 ") + text::dec(static_cast<int>(notes.unreadable.size())) + text::gbk(" 个：");
        for (std::size_t i = 0; i < notes.unreadable.size(); ++i) {
            if (i > 0) out += text::gbk("、");
            out += notes.unreadable[i];
        }
    }
    return out;
}

std::string describePriceRule(const PriceRule& rule) {
    if (!rule.enabled) return text::gbk("不调整价格");
    std::string out = text::gbk("价格 × ") + decimalText(rule.factor);
    // A zero addend is left out; a negative one is shown with " - " and its magnitude.
    if (rule.addend.units > 0) out += " + " + decimalText(rule.addend);
    if (rule.addend.units < 0) out += " - " + decimalText(Decimal{-rule.addend.units});
    if (rule.floor.units > 0) out += text::gbk("，不低于 ") + decimalText(rule.floor);
    switch (rule.rounding) {
        case PriceRounding::Cent: out += text::gbk("，四舍五入到分"); break;
        case PriceRounding::WholeYuan: out += text::gbk("，向上取整到元"); break;
        case PriceRounding::Point9: out += text::gbk("，向上取到 .9"); break;
        case PriceRounding::Point99: out += text::gbk("，向上取到 .99"); break;
    }
    return out;
}

}  // namespace caixing::copyrun
