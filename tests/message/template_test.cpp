#include "message/template.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "message/footer.hpp"

namespace message {
namespace {

constexpr std::string_view kRecipient = "a&b<c>\"d\"@example.com";
constexpr std::string_view kList = "list@example.org";
constexpr std::string_view kLink = "https://gw.example/u?list=x&email=y&sig=z";

TEST(FooterTemplate, Render) {
  struct Case {
    std::string_view name;
    TextKind kind;
    std::string_view text, want;
  };
  const Case cases[] = {
      {"plain values as they are", TextKind::kPlain, "{recipient} / {list} / {link}\n",
       "a&b<c>\"d\"@example.com / list@example.org / "
       "https://gw.example/u?list=x&email=y&sig=z\n"},
      {"html values escaped", TextKind::kHtml, "<b>{recipient}</b> {list} <a href=\"{link}\">",
       "<b>a&amp;b&lt;c&gt;&quot;d&quot;@example.com</b> list@example.org "
       "<a href=\"https://gw.example/u?list=x&amp;email=y&amp;sig=z\">\n"},
      {"html template text itself is not escaped", TextKind::kHtml, "<p>Fish & \"chips\"</p>",
       "<p>Fish & \"chips\"</p>\n"},
      {"a placeholder twice", TextKind::kPlain, "{list}{list}",
       "list@example.orglist@example.org\n"},
      {"other brace text stays", TextKind::kPlain, "{ link } {Link} {linkx} {} {name} { {",
       "{ link } {Link} {linkx} {} {name} { {\n"},
      {"double braces keep the outer ones", TextKind::kPlain, "{{list}}", "{list@example.org}\n"},
      {"unclosed placeholder at the end", TextKind::kPlain, "x {link", "x {link\n"},
      {"brace just before a placeholder", TextKind::kPlain, "{{list}", "{list@example.org\n"},
      {"non-ASCII text kept as bytes", TextKind::kPlain,
       "\xD0\x9E\xD1\x82\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD1\x82\xD1\x8C\xD1\x81\xD1\x8F: {link}",
       "\xD0\x9E\xD1\x82\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD1\x82\xD1\x8C\xD1\x81\xD1\x8F: "
       "https://gw.example/u?list=x&email=y&sig=z\n"},
      {"no placeholder", TextKind::kHtml, "<hr>", "<hr>\n"},
      // Line ends.
      {"crlf read as lf", TextKind::kPlain, "-- \r\nAbmelden: {link}\r\n",
       "-- \nAbmelden: https://gw.example/u?list=x&email=y&sig=z\n"},
      {"final lf added", TextKind::kPlain, "a\nb", "a\nb\n"},
      {"surplus final lines dropped", TextKind::kPlain, "a\r\n\r\n\n\r\n", "a\n"},
      {"inner empty lines stay", TextKind::kPlain, "a\n\n\nb\n", "a\n\n\nb\n"},
      {"lone cr stays", TextKind::kPlain, "a\rb\r", "a\rb\r\n"},
      {"trailing spaces stay", TextKind::kPlain, "-- \n", "-- \n"},
      {"empty template", TextKind::kPlain, "", "\n"},
      {"signature dropped", TextKind::kPlain,
       "\xEF\xBB\xBF\xC3\x9C"
       "ber {list}",
       "\xC3\x9C"
       "ber list@example.org\n"},
      {"signature later stays", TextKind::kPlain, "a\xEF\xBB\xBF", "a\xEF\xBB\xBF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FooterTemplate t(c.text, c.kind);
    EXPECT_EQ(t.render(kRecipient, kList, kLink), c.want);
  }
}

TEST(FooterTemplate, ValuesAreNotExpandedAgain) {
  const FooterTemplate t("{recipient} {list}", TextKind::kPlain);
  EXPECT_EQ(t.render("{list}@x", "{link}", kLink), "{list}@x {link}\n");
}

TEST(FooterTemplate, AppendsAfterWhatTheBufferHolds) {
  const FooterTemplate t("bye {list}", TextKind::kPlain);
  std::string out = "body\n\n";
  t.render(out, kRecipient, kList, kLink);
  EXPECT_EQ(out, "body\n\nbye list@example.org\n");
}

TEST(FooterTemplate, HasLink) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"To unsubscribe: {link}", true}, {"{link}", true},   {"{recipient} {list}", false},
      {"{Link} { link }", false},       {"{{link}}", true}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FooterTemplate(c.text, TextKind::kPlain).has_link(), c.want);
  }
}

TEST(FooterTemplate, KeepsKindAndNormalizedText) {
  const FooterTemplate t("a\r\n{link}\r\n\r\n", TextKind::kHtml);
  EXPECT_EQ(t.kind(), TextKind::kHtml);
  EXPECT_EQ(t.text(), "a\n{link}\n");
}

// A template written like the built-in footers gives their bytes: the same
// values, the same escaping, the same line ends.
TEST(FooterTemplate, BuiltInFormsAsTemplatesGiveTheSameBytes) {
  const std::string text_form = render_text_footer("{recipient}", "{list}", "{link}");
  EXPECT_EQ(FooterTemplate(text_form, TextKind::kPlain).render(kRecipient, kList, kLink),
            render_text_footer(kRecipient, kList, kLink));
  const std::string html_form = render_html_footer("{recipient}", "{list}", "{link}");
  EXPECT_EQ(FooterTemplate(html_form, TextKind::kHtml).render(kRecipient, kList, kLink),
            render_html_footer(kRecipient, kList, kLink));
}

}  // namespace
}  // namespace message
