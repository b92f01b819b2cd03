#include "message/template.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "message/charset.hpp"
#include "message/footer.hpp"

namespace message {
namespace {

constexpr std::string_view kRecipient = "o'a&b<c>\"d\"@example.com";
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
       "o'a&b<c>\"d\"@example.com / list@example.org / "
       "https://gw.example/u?list=x&email=y&sig=z\n"},
      {"html values escaped", TextKind::kHtml, "<b>{recipient}</b> {list} <a href=\"{link}\">",
       "<b>o&#39;a&amp;b&lt;c&gt;&quot;d&quot;@example.com</b> list@example.org "
       "<a href=\"https://gw.example/u?list=x&amp;email=y&amp;sig=z\">\n"},
      {"html value stays inside an attribute in apostrophes", TextKind::kHtml,
       "<a title='List {recipient}' href='{link}'>",
       "<a title='List o&#39;a&amp;b&lt;c&gt;&quot;d&quot;@example.com' "
       "href='https://gw.example/u?list=x&amp;email=y&amp;sig=z'>\n"},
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

TEST(FooterTemplate, BuiltInTemplatesAreTheBuiltInFooters) {
  for (const std::string_view recipient : {kRecipient, std::string_view("j\xC3\xBCrgen@b\xC3\xBC"
                                                                        "cher.example")}) {
    SCOPED_TRACE(recipient);
    EXPECT_EQ(builtin_footer_template(TextKind::kPlain).render(recipient, kList, kLink),
              render_text_footer(recipient, kList, kLink));
    EXPECT_EQ(builtin_footer_template(TextKind::kHtml).render(recipient, kList, kLink),
              render_html_footer(recipient, kList, kLink));
  }
}

// A template written in a charset once renders what converting each
// rendered footer would give: text and values alike, ASCII or not.
TEST(FooterTemplate, InACharsetRendersTheConvertedFooter) {
  const FooterTemplate templates[] = {
      FooterTemplate("-- \nGr\xC3\xBC\xC3\x9F"
                     "e {recipient}, {list} \xE2\x80\x93 {link} \xD0\x81\xE2\x82\xAC",
                     TextKind::kPlain),
      FooterTemplate(
          "<p>\xD0\x9E\xD1\x82{recipient}</p><a href=\"{link}\">{list}</a>\xF0\x9F\x98\x80",
          TextKind::kHtml),
      builtin_footer_template(TextKind::kPlain),
      builtin_footer_template(TextKind::kHtml),
  };
  const std::string_view charsets[] = {"utf-8",     "iso-8859-1", "windows-1251", "koi8-r",
                                       "Shift_JIS", "x-unknown",  "iso-8859-15"};
  const std::string_view recipients[] = {kRecipient, "\xC3\xA9t\xC3\xA9@\xD0\xBF.example",
                                         "b\xFF@x"};
  for (const FooterTemplate& t : templates) {
    for (const std::string_view name : charsets) {
      const PartCharset charset = classify_charset(name);
      const FooterTemplate written = t.in_charset(charset);
      for (const std::string_view recipient : recipients) {
        SCOPED_TRACE(t.text() + " in " + std::string(name) + " for " + std::string(recipient));
        EXPECT_EQ(written.render(recipient, kList, kLink),
                  footer_in_charset(t.render(recipient, kList, kLink), t.kind(), charset));
      }
    }
  }
}

}  // namespace
}  // namespace message
