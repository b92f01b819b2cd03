// The key folder: which file names are keys, which key signs a list's copies
// (nested domains, two selectors), and every way a key file is refused,
// with its reason. The folder is built from the files in tests/dkim/keys.
#include "dkim/keys.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "../temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

fs::path fs_path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fixture(std::string_view name) {
  return platform::join_path(QS_TEST_DATA "/dkim/keys", name);
}

TEST(KeyFileName, Cases) {
  struct Case {
    std::string_view name, selector, domain;  // empty selector: not a key name
  };
  const Case cases[] = {
      {"s2026._domainkey.lists.example.org.pem", "s2026", "lists.example.org"},
      {"a.b._domainkey.Example.ORG.PEM", "a.b", "example.org"},
      {"mail_1._domainkey.x-y.example.pem", "mail_1", "x-y.example"},
      {"s2026.lists.example.org.pem", "", ""},
      {"s2026._domainkey.lists.example.org", "", ""},
      {"._domainkey.example.org.pem", "", ""},
      {"s1._domainkey..pem", "", ""},
      {"s1._domainkey.example..org.pem", "", ""},
      {"s 1._domainkey.example.org.pem", "", ""},
      {"README.txt", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = dkim::parse_key_file_name(c.name);
    if (c.selector.empty()) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->selector, c.selector);
    EXPECT_EQ(got->domain, c.domain);
  }
}

class KeyFolder : public ::testing::Test {
 protected:
  void add(std::string_view fixture_name, std::string_view as) {
    const fs::path to = fs_path(folder_.join(as));
    fs::copy_file(fs_path(fixture(fixture_name)), to);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
  }
  std::string path(std::string_view name) const { return folder_.join(name); }
  testing_support::TempFolder folder_;
};

TEST_F(KeyFolder, ChoosesByDomainAndSelector) {
  add("rsa2048-pkcs8.pem", "s2026._domainkey.lists.example.org.pem");
  add("rsa2048-pkcs1.pem", "s2025._domainkey.lists.example.org.pem");
  add("rsa2048-pkcs1.pem", "k1._domainkey.example.org.pem");
  add("ed25519.pem", "ed._domainkey.example.net.pem");
  add("rsa1024.pem", "short._domainkey.short.example.pem");
  add("rsa2048-pkcs8.pem", "s1._domainkey.short.example.pem");
  add("certificate.pem", "cert._domainkey.cert.example.pem");
  add("passphrase.pem", "pass._domainkey.pass.example.pem");
  add("garbage.pem", "junk._domainkey.junk.example.pem");
  add("rsa2048-pkcs8.pem", "s2026.lists.example.org.pem");
  add("garbage.pem", ".hidden");

  auto ring = dkim::load_keyring(folder_.path());
  ASSERT_TRUE(ring.ok()) << ring.reason();
  const dkim::Keyring& r = ring.value();

  ASSERT_EQ(r.misnamed.size(), 1u);
  EXPECT_EQ(r.misnamed[0].path, path("s2026.lists.example.org.pem"));
  EXPECT_EQ(r.misnamed[0].why, dkim::kMisnamed);
  ASSERT_EQ(r.entries.size(), 9u);

  struct Case {
    std::string_view domain;
    std::string_view selector;  // of the chosen entry; empty: none
    std::string_view problem;   // of the chosen entry
  };
  const Case cases[] = {
      {"lists.example.org", "s2026", ""},
      {"LISTS.Example.org", "s2026", ""},
      {"news.lists.example.org", "s2026", ""},
      {"example.org", "k1", ""},
      {"other.example.org", "k1", ""},
      {"notexample.org", "", ""},
      {"org", "", ""},
      {"example.net", "ed",
       platform::kSignsEd25519 ? std::string_view() : platform::kEd25519Unsupported},
      // The greatest selector is the 1024-bit key: those copies go unsigned.
      {"short.example", "short", "too short: an RSA key of 1024 bits, at least 2048 are needed"},
      {"cert.example", "cert", "a certificate, not a private key"},
      {"pass.example", "pass", "protected by a passphrase"},
      {"junk.example", "junk", "not a PEM private key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    const dkim::KeyEntry* e = r.entry_for(c.domain);
    if (c.selector.empty()) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->selector, c.selector);
    EXPECT_EQ(e->problem, c.problem);
    EXPECT_EQ(r.signer_for(c.domain), c.problem.empty() ? e : nullptr);
  }
}

TEST_F(KeyFolder, PosixRefusesOpenKeysLinksAndAMissingFolder) {
  EXPECT_FALSE(dkim::load_keyring(path("missing")).ok());
  if (platform::kNativePathStyle != platform::PathStyle::kPosix) return;
  add("rsa2048-pkcs8.pem", "open._domainkey.a.example.pem");
  fs::permissions(fs_path(path("open._domainkey.a.example.pem")), fs::perms::group_read,
                  fs::perm_options::add);
  add("rsa2048-pkcs8.pem", "target.pem.orig");
  fs::create_symlink(fs_path(path("target.pem.orig")),
                     fs_path(path("link._domainkey.b.example.pem")));
  add("rsa2048-pkcs8.pem", "shared._domainkey.c.example.pem");
  fs::permissions(fs_path(path("shared._domainkey.c.example.pem")), fs::perms::others_write,
                  fs::perm_options::add);
  auto ring = dkim::load_keyring(folder_.path());
  ASSERT_TRUE(ring.ok()) << ring.reason();
  const struct {
    std::string_view domain, problem;
  } cases[] = {
      {"a.example", "readable by group or others (mode 0640): chmod 600 it"},
      {"b.example", "a symbolic link"},
      {"c.example", "writable by others (mode 0602)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    const dkim::KeyEntry* e = ring.value().entry_for(c.domain);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->problem, c.problem);
  }
  fs::permissions(fs_path(folder_.path()), fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(dkim::load_keyring(folder_.path()).reason().rfind("writable by others (mode ", 0), 0u);
}

TEST_F(KeyFolder, DnsRecordSplitsTheTextInto255CharacterStrings) {
  add("rsa2048-pkcs8.pem", "s2026._domainkey.lists.example.org.pem");
  add("ed25519.pem", "ed._domainkey.example.net.pem");
  auto ring = dkim::load_keyring(folder_.path());
  ASSERT_TRUE(ring.ok());
  auto rsa = dkim::dns_record(*ring.value().entry_for("lists.example.org"));
  ASSERT_TRUE(rsa.ok());
  const auto p_file = platform::read_file(fixture("rsa2048-pkcs8.p"));
  ASSERT_TRUE(p_file.ok());
  const std::string text = "v=DKIM1; k=rsa; p=" + p_file.value();
  ASSERT_GT(text.size(), 255u);
  EXPECT_EQ(rsa.value(), "s2026._domainkey.lists.example.org. IN TXT \"" + text.substr(0, 255) +
                             "\" \"" + text.substr(255) + "\"");
  if (!platform::kSignsEd25519) return;
  auto ed = dkim::dns_record(*ring.value().entry_for("example.net"));
  ASSERT_TRUE(ed.ok());
  const auto ed_p = platform::read_file(fixture("ed25519.p"));
  ASSERT_TRUE(ed_p.ok());
  EXPECT_EQ(ed.value(),
            "ed._domainkey.example.net. IN TXT \"v=DKIM1; k=ed25519; p=" + ed_p.value() + "\"");
}

}  // namespace
