#include "message/from_rewrite.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace message {
namespace {

std::string crlf(std::string_view lf_text) {
  std::string out;
  for (const char c : lf_text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(FromRewrite, Table) {
  // Headers written with LF here; each case runs as it stands (an LF-only
  // header) and with every LF as CR LF.
  struct Case {
    std::string_view name;
    std::string_view header;
    std::string_view want;
  };
  const Case cases[] = {
      {"ascii name",
       "Subject: hi\nFrom: Ann Example <ann@a.example>\nList-ID: Example News "
       "<news.lists.example.org>\nX-Original-From: forged@x.example\n  folded\nTo: x@y\n",
       "Reply-To: Ann Example <ann@a.example>\n"
       "X-Original-From: Ann Example <ann@a.example>\n"
       "Subject: hi\n"
       "From: \"Ann Example via Example News\" <news@lists.example.org>\n"
       "List-ID: Example News <news.lists.example.org>\nTo: x@y\n"},
      {"no name", "From: ann@a.example\nList-ID: <news.lists.example.org>\n",
       "Reply-To: ann@a.example\nX-Original-From: ann@a.example\n"
       "From: \"ann at a.example via news\" <news@lists.example.org>\n"
       "List-ID: <news.lists.example.org>\n"},
      {"rfc 2047 name", "From: =?utf-8?q?J=C3=B6rg?= <j@a.example>\n",
       "Reply-To: =?utf-8?q?J=C3=B6rg?= <j@a.example>\n"
       "X-Original-From: =?utf-8?q?J=C3=B6rg?= <j@a.example>\n"
       "From: =?utf-8?q?J=C3=B6rg_via_news?= <news@lists.example.org>\n"},
      {"name with @ and quotes", "From: \"Ann \\\"the\\\" a@b \\\\ x\" <ann@a.example>\n",
       "Reply-To: \"Ann \\\"the\\\" a@b \\\\ x\" <ann@a.example>\n"
       "X-Original-From: \"Ann \\\"the\\\" a@b \\\\ x\" <ann@a.example>\n"
       "From: \"Ann \\\"the\\\" a at b \\\\ x via news\" <news@lists.example.org>\n"},
      {"several mailboxes", "From: Ann <ann@a.example>, Bob <bob@b.example>\n",
       "Reply-To: Ann <ann@a.example>, Bob <bob@b.example>\n"
       "X-Original-From: Ann <ann@a.example>, Bob <bob@b.example>\n"
       "From: \"Ann via news\" <news@lists.example.org>\n"},
      {"existing reply-to", "From: Ann <ann@a.example>\nReply-To: elsewhere@a.example\n",
       "X-Original-From: Ann <ann@a.example>\n"
       "From: \"Ann via news\" <news@lists.example.org>\nReply-To: elsewhere@a.example\n"},
      {"folded from", "From: \"Ann\n Example\"\n\t<ann@a.example>\nSubject: x\n",
       "Reply-To: \"Ann\n Example\"\n\t<ann@a.example>\n"
       "X-Original-From: \"Ann\n Example\"\n\t<ann@a.example>\n"
       "From: \"Ann Example via news\" <news@lists.example.org>\nSubject: x\n"},
      {"long name folds",
       "From: Annabelle Bartholomew-Featherstonehaugh of the Department of Examples "
       "<ann@a.example>\n",
       "Reply-To: Annabelle Bartholomew-Featherstonehaugh of the Department of Examples "
       "<ann@a.example>\n"
       "X-Original-From: Annabelle Bartholomew-Featherstonehaugh of the Department of Examples "
       "<ann@a.example>\n"
       "From: \"Annabelle Bartholomew-Featherstonehaugh of the Department of Examples\n"
       " via news\" <news@lists.example.org>\n"},
      {"long utf-8 name folds", "From: Jörg Müller-Lüdenscheidt aus der Straße <j@a.example>\n",
       "Reply-To: Jörg Müller-Lüdenscheidt aus der Straße <j@a.example>\n"
       "X-Original-From: Jörg Müller-Lüdenscheidt aus der Straße <j@a.example>\n"
       "From: =?utf-8?q?J=C3=B6rg_M=C3=BCller-L=C3=BCdenscheidt_aus_der_Stra=C3=9Fe_?=\n"
       " =?utf-8?q?via_news?= <news@lists.example.org>\n"},
      {"one field", "From: Ann <ann@a.example>\n",
       "Reply-To: Ann <ann@a.example>\nX-Original-From: Ann <ann@a.example>\n"
       "From: \"Ann via news\" <news@lists.example.org>\n"},
      {"unreadable from", "From: Ann <ann>\n",
       "Reply-To: Ann <ann>\nX-Original-From: Ann <ann>\n"
       "From: \"Ann <ann> via news\" <news@lists.example.org>\n"},
      {"no from", "Subject: x\n", "From: \"news\" <news@lists.example.org>\nSubject: x\n"},
  };
  for (const Case& c : cases) {
    for (const bool use_crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (use_crlf ? " (CR LF)" : " (LF)"));
      const std::string header = use_crlf ? crlf(c.header) : std::string(c.header);
      const FromRewrite r =
          plan_from_rewrite(header, use_crlf ? "\r\n" : "\n", "news@lists.example.org");
      EXPECT_EQ(apply_from_rewrite(header, r), use_crlf ? crlf(c.want) : std::string(c.want));
      // No line of our own passes 78 columns where a break could help.
      std::string_view field = r.from_field;
      while (!field.empty()) {
        const std::size_t lf = field.find('\n');
        EXPECT_LE(field.substr(0, lf).size(), 79U);
        field.remove_prefix(lf + 1);
      }
    }
  }
}

TEST(FromRewrite, ControlCharactersInADecodedNameCannotEndTheField) {
  const std::string header =
      "From: =?utf-8?q?Ann=0D=0ABcc=3A_x=40evil=2Eexample?= <ann@a.example>\r\n";
  const FromRewrite r = plan_from_rewrite(header, "\r\n", "news@lists.example.org");
  EXPECT_EQ(r.from_field,
            "From: \"Ann  Bcc: x at evil.example via news\" <news@lists.example.org>\r\n");
}

}  // namespace
}  // namespace message
