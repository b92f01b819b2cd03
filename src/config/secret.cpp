#include "config/secret.hpp"

namespace config {

bool holds_secret(std::string_view secret, std::string_view value) {
  return !secret.empty() && value.find(secret) != std::string_view::npos;
}

std::string_view shown_value(std::string_view secret, std::string_view value) {
  return holds_secret(secret, value) ? kHiddenSecret : value;
}

std::string without_secret(std::string_view secret, std::string_view text) {
  if (secret.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (true) {
    const std::size_t at = text.find(secret);
    if (at == std::string_view::npos) break;
    out.append(text.substr(0, at));
    out.append(kHiddenSecret);
    text.remove_prefix(at + secret.size());
  }
  out.append(text);
  return out;
}

}  // namespace config
