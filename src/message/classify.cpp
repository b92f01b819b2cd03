#include "message/classify.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "message/marker.hpp"
#include "message/raw.hpp"
#include "message/reasons.hpp"

namespace message {

namespace {

// The List-ID's identifier: inside the last "<" that a ">" follows, up to
// the first ">" after it ("Example.org News <news.lists.example.org>"); a
// value without brackets is taken as it stands. Nothing for "<>".
std::string_view list_id_token(std::string_view value) {
  const std::size_t close = value.rfind('>');
  if (close != std::string_view::npos) {
    const std::size_t open = value.substr(0, close).rfind('<');
    if (open != std::string_view::npos) {
      value = value.substr(open + 1);
      value = value.substr(0, value.find('>'));
    }
  }
  value = base::trim(value);
  while (!value.empty() && value.front() == '<') value.remove_prefix(1);
  while (!value.empty() && value.back() == '>') value.remove_suffix(1);
  value = base::trim(value);
  return value.substr(0, std::min(base::find_white_space(value), value.find_first_of("<>")));
}

// The token's first dot becomes the "@" of the identity.
std::optional<std::string> identity_from_token(std::string_view token) {
  const std::size_t dot = token.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == token.size()) return std::nullopt;
  std::string identity;
  identity.reserve(token.size());
  identity.append(token.substr(0, dot));
  identity.push_back('@');
  identity.append(token.substr(dot + 1));
  return identity;
}

// "<mailto:list@example.org>": the address, taken whole (a query after it
// stays). The scheme must be written in small letters.
std::optional<std::string> identity_from_list_post(std::string_view value) {
  value = base::trim(value);
  constexpr std::string_view kOpen = "<mailto:";
  if (value.size() < kOpen.size() + 1 || value.substr(0, kOpen.size()) != kOpen ||
      value.back() != '>') {
    return std::nullopt;
  }
  const std::string_view address =
      base::trim(value.substr(kOpen.size(), value.size() - kOpen.size() - 1));
  if (address.find('@') == std::string_view::npos) return std::nullopt;
  return std::string(address);
}

// The address of the first "<mailto:...>" item of a List-Unsubscribe value,
// up to any "?", with one "-off" or "-unsubscribe" removed from the end of its
// local part: the server's list manager writes <mailto:NAME-off@domain>.
std::optional<std::string> list_address_from_unsubscribe(std::string_view value) {
  constexpr std::string_view kOpen = "<mailto:";
  std::size_t at = std::string_view::npos;
  for (std::size_t i = 0; i + kOpen.size() <= value.size(); ++i) {
    if (base::ascii_istarts_with(value.substr(i), kOpen)) {
      at = i + kOpen.size();
      break;
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view address = value.substr(at);
  address = address.substr(0, address.find('>'));
  address = base::trim(address.substr(0, address.find('?')));
  const std::size_t sign = address.rfind('@');
  if (sign == std::string_view::npos) return std::nullopt;
  std::string_view local = address.substr(0, sign);
  for (const std::string_view suffix :
       {std::string_view("-off"), std::string_view("-unsubscribe")}) {
    if (local.size() > suffix.size() &&
        base::ascii_iequals(local.substr(local.size() - suffix.size()), suffix)) {
      local.remove_suffix(suffix.size());
      break;
    }
  }
  std::string out(local);
  out.append(address.substr(sign));
  return out;
}

// Sender: inside its last "<...>", else the whole trimmed value.
std::optional<std::string> address_from_sender(std::string_view value) {
  const std::size_t close = value.rfind('>');
  if (close != std::string_view::npos) {
    const std::size_t open = value.substr(0, close).rfind('<');
    if (open != std::string_view::npos) value = value.substr(open + 1, close - open - 1);
  }
  value = base::trim(value);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// Whether `address` spells the List-ID `token`: its local part, ".", its
// domain, compared under ASCII folding. A list whose name holds dots
// ("team.berlin" at lists.example.org) is known only from such an address.
bool spells(std::string_view address, std::string_view token) {
  const std::size_t sign = address.rfind('@');
  if (sign == std::string_view::npos || sign == 0) return false;
  if (address.size() != token.size()) return false;
  return base::ascii_iequals(address.substr(0, sign), token.substr(0, sign)) &&
         token[sign] == '.' &&
         base::ascii_iequals(address.substr(sign + 1), token.substr(sign + 1));
}

// The address that the fields called `name` give for the List-ID `token`,
// read by `address_of`: the one that spells it, as the first such field
// writes it. Nothing when none does, or when two spell it with the "@" in
// different places: a poster who adds a field of his own must not re-split
// the list's name.
std::optional<std::string> spelling_from(
    std::string_view header, std::string_view name, std::string_view token,
    std::optional<std::string> (*address_of)(std::string_view)) {
  std::optional<std::string> found;
  for (const std::string& value : find_headers(header, name)) {
    std::optional<std::string> address = address_of(value);
    if (!address.has_value() || !spells(*address, token)) continue;
    if (!found.has_value()) {
      found = std::move(address);
    } else if (found->rfind('@') != address->rfind('@')) {
      return std::nullopt;
    }
  }
  return found;
}

// The identity a List-ID token names: an address that spells it in one of
// the fields the server's list manager writes (List-Unsubscribe, then
// Sender), or else the token with its first dot as the "@". List-Post is
// not asked: the list manager writes none, so one is always the poster's.
std::optional<std::string> identity_from_list_id(std::string_view header, std::string_view token) {
  std::optional<std::string> identity = identity_from_token(token);
  if (!identity.has_value()) return std::nullopt;
  if (auto unsubscribe =
          spelling_from(header, "List-Unsubscribe", token, list_address_from_unsubscribe)) {
    return unsubscribe;
  }
  if (auto sender = spelling_from(header, "Sender", token, address_from_sender)) return sender;
  return identity;
}

// Whether the header holds the marker, its name read generously: a copy
// that comes round again must not get a second footer.
bool has_marker(std::string_view header) {
  bool found = false;
  for_each_line(header, [&](std::size_t start, std::size_t end) {
    if (base::ascii_iequals(removable_field_name_of(header.substr(start, end - start)),
                            kMarkerName)) {
      found = true;
    }
  });
  return found;
}
}  // namespace

bool is_hosted(std::string_view identity, std::span<const std::string> hosted_domains) {
  if (hosted_domains.empty()) return true;
  const std::size_t sign = identity.rfind('@');
  if (sign == std::string_view::npos) return false;
  const std::string_view domain = identity.substr(sign + 1);
  return std::any_of(hosted_domains.begin(), hosted_domains.end(),
                     [&](const std::string& d) { return base::ascii_iequals(d, domain); });
}

ListFacts find_list(std::string_view message, std::span<const std::string> hosted_domains) {
  ListFacts facts;
  const MessageSplit split = split_message(message);
  const std::string_view header = message.substr(0, split.header_end);
  facts.header_text = header;
  facts.body = message.substr(split.body_start);
  if (!base::is_valid_utf8(header)) {
    facts.reason = kReasonHeadersNotUtf8;
    return facts;
  }
  // Our own copies carry the marker; a copy that comes round again must not
  // get a second footer.
  if (has_marker(header)) {
    facts.reason = kReasonAlreadyInjected;
    return facts;
  }
  const std::optional<std::string> precedence = find_header(header, "Precedence");
  if (!precedence.has_value() || !base::ascii_iequals(*precedence, "list")) {
    facts.reason = kReasonNotListMessage;
    return facts;
  }

  // A poster who adds a second List-ID or List-Post of his own must not
  // choose which list every subscriber's genuine link unsubscribes them from.
  std::optional<std::string> identity;
  if (const std::optional<std::string> list_id = find_header(header, "List-ID")) {
    identity = identity_from_list_id(header, list_id_token(*list_id));
    if (identity.has_value() && count_fields(header, "List-ID") > 1) {
      facts.reason = kReasonAmbiguousListIdentity;
      return facts;
    }
  }
  if (!identity.has_value()) {
    if (const std::optional<std::string> list_post = find_header(header, "List-Post")) {
      identity = identity_from_list_post(*list_post);
      if (identity.has_value() && count_fields(header, "List-Post") > 1) {
        facts.reason = kReasonAmbiguousListIdentity;
        return facts;
      }
    }
  }
  if (!identity.has_value()) {
    facts.reason = kReasonNoListIdentity;
    return facts;
  }
  facts.list_identity = std::move(*identity);
  // Our gateway can unsubscribe people only from the lists this server runs.
  if (!is_hosted(facts.list_identity, hosted_domains)) facts.reason = kReasonListNotHosted;
  return facts;
}

base::Result<Classified> classify_message(std::string_view message, std::string_view hmac_secret,
                                          std::string_view gateway_url,
                                          std::span<const std::string> hosted_domains) {
  using R = base::Result<Classified>;
  // Without both settings no link can be signed, so no footer can be written.
  if (hmac_secret.empty() || gateway_url.empty()) {
    return R::failure(std::string(kReasonNotConfigured));
  }
  ListFacts facts = find_list(message, hosted_domains);
  if (!facts.reason.empty()) return R::failure(std::string(facts.reason));
  return Classified{std::move(facts.list_identity), facts.header_text, facts.body};
}

}  // namespace message
