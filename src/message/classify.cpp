#include "message/classify.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "message/marker.hpp"
#include "message/raw.hpp"
#include "message/reasons.hpp"

namespace message {

namespace {

// "<<list.example.org>>" and "Phrase <list.example.org>" style values. The
// token is the first run without white space or angle brackets; its first dot
// becomes the "@" of the identity.
std::optional<std::string> identity_from_list_id(std::string_view value) {
  value = base::trim(value);
  while (!value.empty() && value.front() == '<') value.remove_prefix(1);
  while (!value.empty() && value.back() == '>') value.remove_suffix(1);
  value = base::trim(value);

  const std::string_view token =
      value.substr(0, std::min(base::find_white_space(value), value.find_first_of("<>")));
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

}  // namespace

base::Result<Classified> classify_message(std::string_view message, std::string_view hmac_secret,
                                          std::string_view gateway_url) {
  using R = base::Result<Classified>;
  // Without both settings no link can be signed, so no footer can be written.
  if (hmac_secret.empty() || gateway_url.empty()) {
    return R::failure(std::string(kReasonNotConfigured));
  }
  const MessageSplit split = split_message(message);
  const std::string_view header = message.substr(0, split.header_end);
  if (!base::is_valid_utf8(header)) return R::failure(std::string(kReasonHeadersNotUtf8));
  // Our own copies carry the marker; a copy that comes round again must not
  // get a second footer.
  if (find_header(header, kMarkerName).has_value()) {
    return R::failure(std::string(kReasonAlreadyInjected));
  }
  const std::optional<std::string> precedence = find_header(header, "Precedence");
  if (!precedence.has_value() || !base::ascii_iequals(*precedence, "list")) {
    return R::failure(std::string(kReasonNotListMessage));
  }

  std::optional<std::string> identity;
  if (const std::optional<std::string> list_id = find_header(header, "List-ID")) {
    identity = identity_from_list_id(*list_id);
  }
  if (!identity.has_value()) {
    if (const std::optional<std::string> list_post = find_header(header, "List-Post")) {
      identity = identity_from_list_post(*list_post);
    }
  }
  if (!identity.has_value()) return R::failure(std::string(kReasonNoListIdentity));
  return Classified{std::move(*identity), header, message.substr(split.body_start)};
}

}  // namespace message
