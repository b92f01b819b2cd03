#include "link/selftest.hpp"

#include <string_view>

#include "link/signature.hpp"
#include "link/url.hpp"
#include "platform/platform.hpp"

inline namespace quire {
namespace link {

namespace {

// Fixed forever: changing any of them changes the printed line.
constexpr std::string_view kSampleSecret = "demo-keyval";
constexpr std::string_view kSampleList = "Updates@Example.ORG";
constexpr std::string_view kSampleListLower = "updates@example.org";
constexpr std::string_view kSampleEmail = "ANN@x.test";
constexpr std::string_view kSampleEmailLower = "ann@x.test";
constexpr std::string_view kSampleLinkBase = "https://gateway.example.net/unsub";

// The value quire-stamp.cfg.example shows for hmac_secret, for the
// administrator to replace.
constexpr std::string_view kExamplePlaceholder = "REPLACE-ME-with-64-random-hex-digits";

// "selftest OK", U+2014 EM DASH in UTF-8, "sig=".
constexpr std::string_view kPrefix = "selftest OK \xE2\x80\x94 sig=";
constexpr std::string_view kUrl = " url=";
constexpr std::string_view kFailedPrefix = "selftest FAILED \xE2\x80\x94 ";

}  // namespace

std::string selftest_line() {
  // The signature over the mixed-case forms, the link over the lower-case
  // ones: the two signatures agree only because signing folds ASCII capitals,
  // which is what a gateway relies on.
  const auto signature = sign_link(kSampleSecret, kSampleList, kSampleEmail);
  const auto url =
      build_unsub_url(kSampleLinkBase, kSampleSecret, kSampleListLower, kSampleEmailLower);
  if (!signature.ok() || !url.ok()) {
    return std::string(kFailedPrefix) + (signature.ok() ? url.reason() : signature.reason()) + "\n";
  }

  std::string line;
  line.reserve(kPrefix.size() + signature.value().size() + kUrl.size() + url.value().size() + 1);
  line.append(kPrefix);
  line.append(signature.value());
  line.append(kUrl);
  line.append(url.value());
  line.push_back('\n');
  return line;
}

void run_selftest() {
  platform::write_stdout(selftest_line());
}

bool is_published_secret(std::string_view secret) {
  return secret == kSampleSecret || secret == kExamplePlaceholder;
}

}  // namespace link
}  // namespace quire
