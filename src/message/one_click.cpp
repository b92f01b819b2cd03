#include "message/one_click.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace message {

bool one_click_gateway(std::string_view gateway_url) {
  constexpr std::string_view kScheme = "https://";
  return gateway_url.size() > kScheme.size() && base::ascii_istarts_with(gateway_url, kScheme);
}

bool carries_unsubscribe_uri(std::string_view uri) {
  const bool control = std::any_of(uri.begin(), uri.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  return !control && base::ascii_istarts_with(uri, "mailto:");
}

}  // namespace message
