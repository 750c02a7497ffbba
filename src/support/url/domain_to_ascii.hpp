// The URL standard's "domain to ASCII" with beStrict false: ASCII domains are
// lower-cased here, other labels go through the system's IDNA conversion.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemtra::url {

// The domain in UTF-8 (already percent-decoded); nothing on failure,
// including a result that is empty.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace vemtra::url
