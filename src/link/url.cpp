#include "link/url.hpp"

#include <cstddef>

#include "link/signature.hpp"

inline namespace quire {
namespace link {

namespace {

constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void append_encoded(std::string& out, std::string_view value) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (is_unreserved(value[i])) continue;
    out.append(value.substr(run_start, i - run_start));
    const auto byte = static_cast<unsigned char>(value[i]);
    out.push_back('%');
    out.push_back(kUpperHexDigits[byte >> 4]);
    out.push_back(kUpperHexDigits[byte & 0x0F]);
    run_start = i + 1;
  }
  out.append(value.substr(run_start));
}

}  // namespace

std::string percent_encode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  append_encoded(out, value);
  return out;
}

base::Result<std::string> build_unsub_url(std::string_view gateway_url, std::string_view secret,
                                          std::string_view list, std::string_view email) {
  auto signed_pair = sign_link(secret, list, email);
  if (!signed_pair.ok()) return signed_pair;
  const std::string& signature = signed_pair.value();

  std::string_view base = gateway_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);

  constexpr std::string_view kList = "?list=";
  constexpr std::string_view kEmail = "&email=";
  constexpr std::string_view kSig = "&sig=";
  std::string url;
  // Room for the usual case, where few bytes of the values need escaping.
  url.reserve(base.size() + kList.size() + list.size() + kEmail.size() + email.size() +
              kSig.size() + signature.size() + 8);
  url.append(base);
  url.append(kList);
  append_encoded(url, list);
  url.append(kEmail);
  append_encoded(url, email);
  url.append(kSig);
  url.append(signature);
  return url;
}

}  // namespace link
}  // namespace quire
