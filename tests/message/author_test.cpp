#include "message/author.hpp"

#include <string_view>

#include <gtest/gtest.h>

#include "message/encoded_word.hpp"

namespace message {
namespace {

TEST(Author, FirstMailboxOfFrom) {
  struct Case {
    std::string_view name;
    std::string_view value;
    std::string_view want_name;  // "!" + reason when declined
    std::string_view want_address;
    std::string_view want_domain;
  };
  const Case cases[] = {
      {"bare", "ann@Example.ORG", "", "ann@Example.ORG", "Example.ORG"},
      {"angle", "<ann@example.org>", "", "ann@example.org", "example.org"},
      {"atoms", "Ann Example <ann@example.org>", "Ann Example", "ann@example.org", "example.org"},
      {"quoted", R"("Example, Ann \"A\"" <ann@example.org>)", R"(Example, Ann "A")",
       "ann@example.org", "example.org"},
      {"obs dot", "John Q. Public <jqp@example.org>", "John Q. Public", "jqp@example.org",
       "example.org"},
      {"comment name", "ann@example.org (Ann Example)", "Ann Example", "ann@example.org",
       "example.org"},
      {"comments around", "(x) Ann (y (z)) <ann @ example . org> (w)", "Ann", "ann@example.org",
       "example.org"},
      {"several", "Ann <ann@a.example>, Bob <bob@b.example>", "Ann", "ann@a.example", "a.example"},
      {"comma in quotes", R"("B, A" <a@a.example>, b@b.example)", "B, A", "a@a.example",
       "a.example"},
      {"group", "Team: Ann <ann@a.example>, bob@b.example;", "Ann", "ann@a.example", "a.example"},
      {"route", "<@relay.example:ann@a.example>", "", "ann@a.example", "a.example"},
      {"quoted local", R"("ann x"@a.example)", "", R"("ann x"@a.example)", "a.example"},
      {"rfc 2047 q", "=?UTF-8?Q?J=C3=B6rg?= <j@a.example>", "Jörg", "j@a.example", "a.example"},
      {"rfc 2047 b joined", "=?utf-8?b?SsO2?= =?utf-8?q?rg_M?= <j@a.example>", "Jörg M",
       "j@a.example", "a.example"},
      {"rfc 2047 latin1", "=?iso-8859-1?q?Ren=E9?= Dupont <r@a.example>", "René Dupont",
       "r@a.example", "a.example"},
      {"rfc 2047 unknown charset", "=?x-unknown?q?abc?= <r@a.example>",
       "=?x-unknown?q?abc?=", "r@a.example", "a.example"},
      {"utf-8 name", "Jörg <j@a.example>", "Jörg", "j@a.example", "a.example"},
      {"empty", "", "!From unreadable", "", ""},
      {"no at", "Ann <ann>", "!From unreadable", "", ""},
      {"open angle", "Ann <ann@a.example", "!From unreadable", "", ""},
      {"open quote", "\"Ann <ann@a.example>", "!From unreadable", "", ""},
      {"literal", "ann@[192.0.2.1]", "!From unreadable", "", ""},
      {"bad domain", "ann@a..example", "!From unreadable", "", ""},
      {"trailing dot", "ann@a.example.", "!From unreadable", "", ""},
      {"undisclosed", "undisclosed-recipients:;", "!From unreadable", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Result<Author> a = parse_author(c.value);
    if (c.want_name.starts_with('!')) {
      ASSERT_FALSE(a.ok());
      EXPECT_EQ(a.reason(), c.want_name.substr(1));
      continue;
    }
    ASSERT_TRUE(a.ok()) << a.reason();
    EXPECT_EQ(a.value().name, c.want_name);
    EXPECT_EQ(a.value().address, c.want_address);
    EXPECT_EQ(a.value().domain, c.want_domain);
  }
}

TEST(Author, ReadsTheFirstFromFieldFolded) {
  const base::Result<Author> a = read_author(
      "Subject: x\r\nFrom: \"Ann\r\n Example\"\r\n <ann@a.example>\r\nFrom: b@b.example\r\n");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value().name, "Ann Example");
  EXPECT_EQ(a.value().domain, "a.example");
  const base::Result<Author> none = read_author("Subject: x\n");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.reason(), "no From field");
}

TEST(Author, ListIdPhrase) {
  struct Case {
    std::string_view value, want;
  };
  const Case cases[] = {
      {"Example News <news.lists.example.org>", "Example News"},
      {"\"Example News\" <news.lists.example.org>", "Example News"},
      {"=?utf-8?q?Caf=C3=A9?= <cafe.lists.example.org>", "Café"},
      {"<news.lists.example.org>", ""},
      {"news.lists.example.org", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(list_id_phrase(c.value), c.want);
  }
}

TEST(EncodedWord, EncodesWithinTheBoundWithoutSplittingCharacters) {
  const std::string text = "Jörg Müller-Lüdenscheidt of the Straße with a rather long name 日本語";
  std::string joined;
  for (const std::string& w : encode_phrase_words(text)) {
    SCOPED_TRACE(w);
    EXPECT_LE(w.size(), kMaxEncodedWord);
    const std::optional<std::string> back = decode_encoded_word(w);
    ASSERT_TRUE(back.has_value());
    joined += *back;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(encode_phrase_words("a b\"=?"), std::vector<std::string>{"=?utf-8?q?a_b=22=3D=3F?="});
}

TEST(EncodedWord, DeclinesMalformedWords) {
  for (const std::string_view w :
       {"=?utf-8?q?a", "=?utf-8?x?abc?=", "=?utf-8?q?=C3?=", "=?utf-8?q?a=4?=",
        "=?us-ascii?q?=C3=B6?=", "=?utf-8?b?!!!!?=", "plain"}) {
    SCOPED_TRACE(w);
    EXPECT_FALSE(decode_encoded_word(w).has_value());
  }
}

}  // namespace
}  // namespace message
