#pragma once
// Classful address checks on host-order values (first octet in the most significant byte), as
// the IP address controls deliver them, built on the link library's validation functions.
#include <cstdint>
#include <string>

namespace rules {

// "%d.%d.%d.%d" of a host-order address.
std::string dottedHost(std::uint32_t hostOrder);
// Class 1..4 of the address's first octet.
int classOf(std::uint32_t hostOrder);
// Check_IP with the class of the address's own first octet.
bool isUsableIp(std::uint32_t hostOrder);
// IsSameNet of the two addresses' dotted texts, comparing `octets` leading numbers.
bool inSameNet(std::uint32_t a, std::uint32_t b, int octets);
// Decimal text as the pages read their port edits: leading blanks, optional sign, digits up to
// the first non-digit; saturates instead of overflowing, so "99999" stays above 65535.
long parseDecimal(const std::string& text);
// Decimal text as the pages read their digits-only edits: the digits up to the first other
// character, 0 when there are none; saturates instead of overflowing, far above every limit.
long leadingDigits(const std::string& text);

}  // namespace rules
