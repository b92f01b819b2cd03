#include "cli/check_dkim.hpp"

#include <optional>
#include <string>

#include "base/text.hpp"
#include "config/templates.hpp"
#include "dkim/keys.hpp"
#include "dkim/signature.hpp"
#include "dkim/verify.hpp"
#include "platform/platform.hpp"

namespace cli {

namespace {

// The sample copy: the fields a one-click copy carries, on the reserved
// example domain's subscriber.
std::string sample_copy(std::string_view domain) {
  std::string m = "From: check@";
  m.append(domain);
  m.append(
      "\r\nTo: subscriber@example.org\r\nSubject: quire-stamp check\r\n"
      "List-Unsubscribe: <https://example.org/unsubscribe>\r\n"
      "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n\r\n"
      "A sample copy, signed and verified by check.\r\n");
  return m;
}

std::string describe(const dkim::KeyEntry& e, const dkim::Keyring& ring) {
  std::string text =
      "dkim key " + e.path + ": domain " + e.domain + ", selector " + e.selector + ", ";
  if (e.key.algorithm() == platform::KeyAlgorithm::kEd25519) {
    text.append("Ed25519");
  } else {
    text.append("RSA ");
    base::append_decimal(text, e.key.bits());
    text.append(" bits");
  }
  const dkim::KeyEntry* chosen = ring.entry_for(e.domain);
  if (chosen == &e) {
    text.append(", signs copies of " + e.domain);
  } else if (chosen != nullptr) {
    text.append(", not used: " + chosen->selector + " signs");
  }
  return text;
}

void check_entry(const dkim::KeyEntry& e, const dkim::Keyring& ring, Findings& out) {
  if (!e.usable()) {
    out.problem("dkim key " + e.path + " not used: " + e.problem);
    return;
  }
  out.fact(describe(e, ring));
  auto record = dkim::dns_record(e);
  if (!record) {
    out.problem("dkim key " + e.path + ": no DNS record: " + record.reason());
    return;
  }
  out.fact("publish: " + record.value());
  const std::string name = e.selector + "._domainkey." + e.domain;
  const std::string sample = sample_copy(e.domain);
  constexpr std::uint64_t kNsPerSecond = 1000000000;
  auto field = dkim::sign_message(e.signer(), sample, platform::now_ns() / kNsPerSecond);
  if (!field) {
    out.problem("sample copy signed with " + name + " cannot be made: " + field.reason());
    return;
  }
  if (auto verified = dkim::verify_own_signature(e.key, field.value() + sample); !verified) {
    out.problem("sample copy signed with " + name + " does not verify: " + verified.reason());
    return;
  }
  out.fact("sample copy signed with " + name + " verifies");
}

}  // namespace

void check_dkim_keys(const config::Settings& settings, std::string_view program_folder,
                     Findings& out) {
  std::optional<dkim::Keyring> ring;
  if (!settings.dkim_key_folder.empty()) {
    const std::string folder = config::setting_path(settings.dkim_key_folder, program_folder);
    auto loaded = dkim::load_keyring(folder);
    if (!loaded) {
      out.problem("dkim key folder " + folder + " cannot be used: " + loaded.reason() +
                  "; copies are not signed");
    } else {
      ring = loaded.take();
      if (ring->entries.empty()) out.problem("dkim key folder " + folder + " holds no key");
      for (const dkim::KeyEntry& e : ring->entries) check_entry(e, *ring, out);
      for (const dkim::FolderProblem& p : ring->misnamed) {
        out.problem("dkim key " + p.path + " not used: " + p.why);
      }
    }
  }
  if (!settings.one_click_unsubscribe) return;
  for (const std::string& domain : settings.hosted_domains) {
    if (ring && ring->signer_for(domain) != nullptr) continue;
    out.warning(
        "Gmail and Yahoo ignore one-click fields that no DKIM signature covers: add a key "
        "for " +
        domain + ", or make sure the server signs these copies");
  }
}

}  // namespace cli
