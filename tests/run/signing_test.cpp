// Copies signed as the run signs them: the body hash of the shared bytes
// continued per copy must give the signature a whole-copy signer gives, in
// every shape of plan (footers, passthrough, one-click, LF-only), and the
// field must be the only change.
#include "run/signing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../temp_folder.hpp"
#include "dkim/verify.hpp"
#include "run/pipeline.hpp"

namespace run {
namespace {

namespace fs = std::filesystem;

std::string joined(std::span<const std::string_view> pieces) {
  std::string out;
  for (const std::string_view p : pieces) out.append(p);
  return out;
}

std::string crlf_of(std::string_view lf) {
  std::string out;
  for (const char c : lf) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

TEST(SignCopy, EveryShapeVerifiesAndOnlyTheFieldIsAdded) {
  testing_support::TempFolder folder;
  const std::string key = folder.join("s1._domainkey.example.org.pem");
  fs::copy_file(fs::path(QS_TEST_DATA "/dkim/keys/rsa2048-pkcs8.pem"), fs::path(key));
  fs::permissions(fs::path(key), fs::perms::owner_read | fs::perms::owner_write);
  config::Settings settings;
  settings.hmac_secret = "s3cret";
  settings.gateway_url = "https://lists.example.net/unsub";
  settings.dkim_key_folder = folder.path();
  const std::optional<dkim::Keyring> keys = load_run_keys(settings, "", false);
  ASSERT_TRUE(keys.has_value());

  // A body long enough that the renderer hands its pieces out as they stand.
  const std::string long_text(3 * message::CopyRenderer::kReferenceAtLeast, 'x');
  const std::string head =
      "From: News <news@example.org>\r\nTo: news@example.org\r\nSubject: hi\r\n"
      "Precedence: list\r\nList-ID: <news.example.org>\r\n"
      "List-Unsubscribe: <mailto:leave@example.org>\r\n";
  const std::string plain = head + "Content-Type: text/plain\r\n\r\nHi.\r\n" + long_text + "\r\n";
  const std::string multipart =
      head +
      "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n"
      "Content-Type: text/plain\r\n\r\n" +
      long_text + "\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>" + long_text + "</p>\r\n--b--\r\n";
  struct Case {
    std::string_view name;
    std::string message;
    bool one_click;
    bool lf_only;
  };
  std::string lf = plain;
  std::erase(lf, '\r');
  const Case cases[] = {
      {"plain", plain, false, false},
      {"multipart, one-click", multipart, true, false},
      {"LF only", lf, false, true},
      {"not list mail (passthrough, no identity)", "From: a@example.org\r\n\r\nHi.\r\n", false,
       false},
      {"another domain", "From: a@example.net\r\nList-ID: <l.example.net>\r\n\r\nHi.\r\n", false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.one_click_unsubscribe = c.one_click;
    RuleArgs rule;
    rule.recipients = {"a@x.org", "longer.name@x.org"};
    rule.return_path = "bounce@example.org";
    const PreparedRun bare = prepare_run(settings, rule, Intake{c.message, true}, nullptr);
    const PreparedRun signed_run =
        prepare_run(settings, rule, Intake{c.message, true}, nullptr, &*keys);
    const bool signs = c.message.find("example.org>") != std::string::npos;
    EXPECT_EQ(signed_run.dkim.has_value(), signs);
    for (const std::string& r : rule.recipients) {
      Renderers a, b;
      auto unsigned_copy = render_recipient(bare, settings, r, a);
      auto signed_copy = render_recipient(signed_run, settings, r, b);
      ASSERT_TRUE(unsigned_copy.ok() && signed_copy.ok());
      const std::string u = joined(unsigned_copy.value().pieces);
      const std::string s = joined(signed_copy.value().pieces);
      EXPECT_EQ(signed_copy.value().size, s.size());
      if (!signs) {
        EXPECT_EQ(s, u);
        continue;
      }
      const std::size_t at = s.find("DKIM-Signature: ");
      ASSERT_NE(at, std::string::npos);
      // After our own first lines: the marker, or the one-click pair.
      const std::string_view before(s.data(), at);
      EXPECT_TRUE(before.ends_with(
          c.one_click ? "List-Unsubscribe=One-Click\r\n"
                      : (c.lf_only ? "X-Quill-Injected: 1\n" : "X-Quill-Injected: 1\r\n")))
          << before;
      const std::size_t end = s.find(c.lf_only ? "\nFrom:" : "\r\nFrom:", at);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(s.substr(0, at) + s.substr(end + (c.lf_only ? 1 : 2)), u);
      const dkim::KeyEntry* entry = keys->signer_for("example.org");
      EXPECT_TRUE(dkim::verify_own_signature(entry->key, c.lf_only ? crlf_of(s) : s).ok());
    }
  }
}

}  // namespace
}  // namespace run
