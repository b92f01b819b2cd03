// The author of a message: the first mailbox of its From field (RFC 5322,
// the obsolete forms readers still meet included: a route before the
// address, a group, "Q." in a name, a name in a comment after the address),
// with its display name's RFC 2047 encoded words decoded.
//
// Failures: kReasonNoFrom without a From field, kReasonFromUnreadable when
// its first mailbox is not "local-part@domain" with a domain of labels
// (letters, digits, hyphens, UTF-8) joined by single dots (an address
// literal has no DMARC policy and counts as unreadable too), or a quote,
// comment or angle bracket is left open.
//
// Limits: none; one pass over the field's value. Comments nest as deep as
// they like without recursion.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace message {

inline constexpr std::string_view kReasonNoFrom = "no From field";
inline constexpr std::string_view kReasonFromUnreadable = "From unreadable";

struct Author {
  // The display name in UTF-8, encoded words decoded (one that cannot be
  // decoded stays as written), quotes and escapes removed; empty when the
  // mailbox has none.
  std::string name;
  // "local-part@domain", the local part as written (quoted when it was).
  std::string address;
  // The domain, as written.
  std::string domain;
};

// The author of a message whose header block is `header_text` (valid
// UTF-8, as classify_message checks).
[[nodiscard]] base::Result<Author> read_author(std::string_view header_text);

// The author from a From field's unfolded value.
[[nodiscard]] base::Result<Author> parse_author(std::string_view from_value);

// The phrase of a List-ID value ("Example News <news.lists.example.org>"
// gives "Example News"), encoded words decoded, quotes removed; empty when
// it has none.
std::string list_id_phrase(std::string_view list_id_value);

}  // namespace message
