// Byte-level steps shared by the XML parser and the attribute-text editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace caixing::xml::detail {

// Removes whitespace next to "=": first, before every "=", trailing spaces, then
// tabs, then CRs, then LFs of the run in front of it; then, after every "=", leading
// spaces, then tabs, then CRs, then LFs of the run behind it. This is the result of
// replacing " =", "\t=", "\r=", "\n=", "= ", "=\t", "=\r", "=\n" by "=" one after the
// other, each until it no longer occurs, done in two linear passes.
void squeezeEquals(std::string_view in, std::string& out);

// Cuts `s` at every space outside double quotes (each double quote flips the state).
// Appends the pieces (views into `s`) to `pieces`; n spaces give n + 1 pieces.
void cutAtSpaces(std::string_view s, std::vector<std::string_view>& pieces);

// Leading decimal digits with an optional sign; no digits read as 0; saturates.
std::int32_t leadingNumber(std::string_view s);

bool isBlank(std::string_view s);  // empty or whitespace only

}  // namespace caixing::xml::detail
