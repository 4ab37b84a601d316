// The shape checks of the provider dialog's text fields: a host name (the
// server, and the domain of the dial-up accounts) is one or more labels of
// letters, digits and hyphens joined by single dots; a network block is four
// runs of digits joined by dots. The numbers of a block are not range-checked:
// the relay's address rule reads them. Both may instead be IPv6 addresses
// (IsIpv6Address), the server also in brackets.
#pragma once

#include <string>

class CDataExchange;

namespace fieldpattern {

// The bodies the checks anchor.
inline constexpr char kHostName[] = "[a-zA-Z0-9-]+([.][a-zA-Z0-9-]+)*";
inline constexpr char kNetblock[] = "[0-9]+[.][0-9]+[.][0-9]+[.][0-9]+";

// "^" + body + "$" when the field is required; "^(" + body + ")?$" otherwise,
// so that the empty text matches as well.
std::string Anchored(const char* body, bool required);

// Whether value has the shape (compiled afresh, matched once).
bool Matches(const std::string& value, const char* body, bool required);

// Whether text is an IPv6 address in the usual text form: eight groups of one
// to four hexadecimal digits joined by colons, one run of groups replaced by
// "::" at most, the last two groups optionally as a dotted IPv4 address, and,
// with scope, an optional "%interface" (letters, digits, '.', '-', '_').
bool IsIpv6Address(const std::string& text, bool scope);

// The server field's check: a host name, an IPv6 address, or one in brackets.
bool IsServerText(const std::string& text);

} // namespace fieldpattern

// A data-exchange check for the field exchanged just before: when reading back
// and value does not have the shape, shows string messageId with the
// exclamation icon and fails the exchange (focus on the field, text selected).
void DDV_FieldPattern(CDataExchange* dx, const std::string& value, const char* body,
                      unsigned messageId, bool required);
