#include "message/footer.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct EscapeCase {
  std::string_view name, input, want;
};

const EscapeCase kEscapes[] = {
    {"empty", "", ""},
    {"nothing to escape", "sub@example.com", "sub@example.com"},
    {"the five characters", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
    {"an entity is escaped once more", "&lt;", "&amp;lt;"},
    {"apostrophe of a name", "O'Brien", "O&#39;Brien"},
    {"non-ASCII stays as its bytes", "J\xC3\xBCrgen", "J\xC3\xBCrgen"},
};

TEST(HtmlEscape, Table) {
  for (const EscapeCase& c : kEscapes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message::html_escape(c.input), c.want);
  }
}

constexpr std::string_view kRecipient = "\"Bo\" <bo&co@example.com>";
constexpr std::string_view kList = "d\xC3\xA9v@example.org";
constexpr std::string_view kLink = "https://gw.example/u?list=a&email=b&sig=c";

TEST(RenderTextFooter, ValuesUnescapedLinesEndInLf) {
  EXPECT_EQ(message::render_text_footer(kRecipient, kList, kLink),
            "-- \n"
            "You're receiving this message because \"Bo\" <bo&co@example.com> is subscribed to "
            "d\xC3\xA9v@example.org.\n"
            "To unsubscribe: https://gw.example/u?list=a&email=b&sig=c\n");
}

TEST(RenderHtmlFooter, ValuesEscapedLinkToo) {
  EXPECT_EQ(message::render_html_footer(kRecipient, kList, kLink),
            "<hr style=\"border:0;border-top:1px solid #ccc;margin:24px 0\">\n"
            "<p style=\"color:#666;font-size:12px;font-family:sans-serif;line-height:1.5;"
            "margin:0\">\n"
            "You're receiving this email because <strong>&quot;Bo&quot; "
            "&lt;bo&amp;co@example.com&gt;</strong> is subscribed to "
            "<strong>d\xC3\xA9v@example.org</strong>.<br>\n"
            "<a href=\"https://gw.example/u?list=a&amp;email=b&amp;sig=c\" "
            "style=\"color:#666;text-decoration:underline\">Unsubscribe from this list</a>\n"
            "</p>\n");
}

}  // namespace
