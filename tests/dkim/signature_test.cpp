// The DKIM-Signature field's form: the fields h= lists (oversigned, absent
// names left out, the server's own fields never), the fold at 78 columns with
// the copy's own line ends, and where a header ends. Whether the signature
// verifies is checked by an independent verifier in tests/e2e.
#include "dkim/signature.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dkim/body_hash.hpp"
#include "dkim/verify.hpp"

namespace {

platform::PrivateKey rsa_key() {
  auto pem = platform::read_file(QS_TEST_DATA "/dkim/keys/rsa2048-pkcs8.pem");
  EXPECT_TRUE(pem.ok());
  auto key = platform::PrivateKey::load_pem(pem.ok() ? pem.value() : "");
  EXPECT_TRUE(key.ok());
  return key.ok() ? key.take() : platform::PrivateKey();
}

// The value of tag `name` in an unfolded field.
std::string tag(std::string field, std::string_view name) {
  std::string flat;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\r' || field[i] == '\n') continue;
    flat.push_back(field[i]);
  }
  std::string key(1, ' ');
  key.append(name).push_back('=');
  const std::size_t at = flat.find(key);
  if (at == std::string::npos) return "(absent)";
  const std::size_t start = at + key.size();
  std::string value = flat.substr(start, flat.find(';', start) - start);
  std::erase(value, ' ');  // the spaces folds left
  return value;
}

TEST(HeaderFields, SplitsFieldsAndStopsAtTheBlankLine) {
  const std::string_view header = "A: 1\r\nB: 2\r\n\tmore\r\nC: 3\n\r\nBody: no\r\n";
  const auto fields = dkim::header_fields(header);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], "A: 1\r\n");
  EXPECT_EQ(fields[1], "B: 2\r\n\tmore\r\n");
  EXPECT_EQ(fields[2], "C: 3\n");
}

TEST(SignatureField, ListsPresentFieldsOnceMoreAndFoldsWithTheCopysLineEnds) {
  const platform::PrivateKey key = rsa_key();
  ASSERT_TRUE(key.is_loaded());
  const dkim::Signer signer{"lists.example.org", "s2026", &key};
  const std::string crlf =
      "Return-Path: <b@lists.example.org>\r\nEnvelope-To: s@example.net\r\n"
      "X-Quill-Injected: 1\r\nList-Unsubscribe: <https://x/u>\r\n"
      "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\nReceived: by a\r\nReceived: by b\r\n"
      "From: a@example.org\r\nTo: s@example.net\r\nCc: c@example.net\r\nCC: d@example.net\r\n"
      "Subject: hi\r\n\r\nbody\r\n";
  std::string lf = crlf;
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);

  struct Case {
    std::string_view name;
    const std::string& message;
    std::string_view eol;
  };
  const Case cases[] = {{"CR LF copy", crlf, "\r\n"}, {"LF-only copy", lf, "\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto field = dkim::sign_message(signer, c.message, 1798761600);
    ASSERT_TRUE(field.ok()) << field.reason();
    const std::string& f = field.value();
    EXPECT_EQ(tag(f, "h"),
              "from:from:to:to:cc:cc:cc:subject:subject:list-unsubscribe:list-unsubscribe:"
              "list-unsubscribe-post:list-unsubscribe-post");
    EXPECT_EQ(f.substr(0, 74),
              "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=lists.example.org;");
    EXPECT_EQ(tag(f, "s"), "s2026");
    EXPECT_EQ(tag(f, "t"), "1798761600");
    EXPECT_EQ(tag(f, "l"), "(absent)");
    EXPECT_EQ(tag(f, "x"), "(absent)");
    // Every line within 78 columns, each ending with the copy's line end;
    // continuation lines begin with a space.
    std::size_t lines = 0;
    for (std::size_t pos = 0; pos < f.size(); ++lines) {
      const std::size_t end = f.find(c.eol, pos);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - pos, 78u);
      if (pos != 0) {
        EXPECT_EQ(f[pos], ' ');
      }
      EXPECT_EQ(f.substr(pos, end - pos).find_first_of("\r\n"), std::string::npos);
      pos = end + c.eol.size();
    }
    EXPECT_GT(lines, 5u);
    // bh= is the hash of the body alone.
    dkim::BodyHash body;
    body.update("body\r\n");
    auto bh = body.finish();
    ASSERT_TRUE(bh.ok());
    EXPECT_EQ(tag(f, "bh"),
              dkim::base64_value(std::string_view(reinterpret_cast<const char*>(bh.value().data()),
                                                  bh.value().size())));
  }
}

TEST(VerifyOwnSignature, SignedSampleVerifiesAndChangesAreNamed) {
  const platform::PrivateKey key = rsa_key();
  ASSERT_TRUE(key.is_loaded());
  const dkim::Signer signer{"lists.example.org", "s2026", &key};
  const std::string message =
      "X-Quill-Injected: 1\r\nFrom: a@example.org\r\nTo: s@example.net\r\n"
      "Subject: a sample\r\n\r\nThe body.\r\n";
  auto field = dkim::sign_message(signer, message, 1798761600);
  ASSERT_TRUE(field.ok()) << field.reason();
  const std::string signed_copy = field.value() + message;
  auto other = platform::PrivateKey::load_pem(
      platform::read_file(QS_TEST_DATA "/dkim/keys/rsa2048-pkcs1.pem").value());
  ASSERT_TRUE(other.ok());

  struct Case {
    std::string_view name;
    std::string copy;
    const platform::PrivateKey* key;
    std::string_view want;  // empty: verifies
  };
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string s = signed_copy;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const Case cases[] = {
      {"as signed", signed_copy, &key, ""},
      {"refolded", replaced("Subject: a sample", "subject:a\r\n  sample  "), &key, ""},
      {"body changed", replaced("The body.", "The body!"), &key, "the body hash does not match"},
      {"To changed", replaced("To: s@", "To: t@"), &key, "the signature does not verify"},
      {"a second To", replaced("From:", "To: x@example.net\r\nFrom:"), &key,
       "the signature does not verify"},
      {"the marker is not signed", replaced("X-Quill-Injected: 1", "X-Quill-Injected: 2"), &key,
       ""},
      {"another key", signed_copy, &other.value(), "the signature does not verify"},
      {"no signature", message, &key, "no DKIM-Signature field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Status s = dkim::verify_own_signature(*c.key, c.copy);
    EXPECT_EQ(s.ok() ? std::string() : s.reason(), c.want);
  }
}

}  // namespace
