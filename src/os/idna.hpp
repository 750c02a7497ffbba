// The system's internationalised-domain-name conversion (UTS #46 ToASCII),
// which the URL host parser calls for labels that are not plain ASCII.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemtra::os {

// The ASCII form of one domain label given in UTF-8: mapped, normalised and
// checked the way the WHATWG URL standard's "domain to ASCII" asks
// (nontransitional processing, CheckBidi and CheckJoiners on, STD3 rules
// off), as far as the system's IDNA library allows. Nothing when the label
// is not a valid internationalised label.
//
// Linux: libidn2's idn2_to_ascii_8z with IDN2_NONTRANSITIONAL and
// IDN2_NFC_INPUT; libidn2 also applies IDNA2008's own rules, so it refuses
// symbols that UTS #46 allows (emoji), leading, trailing or doubled ("ab--")
// hyphens, and labels longer than 63 bytes.
// Windows: IdnToAscii with no flags (unassigned code points refused, STD3
// rules off).
std::optional<std::string> idna_label_to_ascii(std::string_view label);

}  // namespace vemtra::os
