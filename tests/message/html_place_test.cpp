#include "message/html_place.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(FindHtmlFooterPlace, Table) {
  constexpr std::size_t npos = std::string_view::npos;
  struct Case {
    std::string_view name, text;
    std::string_view want_before;  // the text after the place; unused for npos
    bool found;
  };
  const Case cases[] = {
      {"plain document", "<html><body>hi</body></html>\r\n", "</body></html>\r\n", true},
      {"capitals and white space in the tag", "<p>hi</p></BODY \n></Html >", "</BODY \n></Html >",
       true},
      {"a trailing comment that holds a body tag", "<p>hi</p></body><!-- old </body> -->\n",
       "</body><!-- old </body> -->\n", true},
      {"a comment after the html tag", "x</body>\n</html>\n<!-- sent by x -->",
       "</body>\n</html>\n<!-- sent by x -->", true},
      {"quoted original in a reply fragment",
       "reply<blockquote><html><body>orig</body></html></blockquote>", "", false},
      {"content after the body tag falls back to the html tag", "<body>a</body><img src=x></html>",
       "</html>", true},
      {"two html tags after the body tag", "a</body></html></html>", "</html>", true},
      {"a second body tag wins", "a</body></body>", "</body>", true},
      {"no closing tag at all", "<p>just a fragment</p>", "", false},
      {"a tag without its bracket is text", "a</body", "", false},
      {"another tag of the same beginning", "a</bodyx>", "", false},
      {"an unterminated comment hides the rest", "a<!-- </body>", "", false},
      {"<!--> does not close itself", "a</body><!-->x-->", "</body><!-->x-->", true},
      {"text after a closed comment counts", "a</body><!-- c -->x", "", false},
      {"empty text", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t got = message::find_html_footer_place(c.text);
    if (!c.found) {
      EXPECT_EQ(got, npos);
      continue;
    }
    ASSERT_NE(got, npos);
    EXPECT_EQ(c.text.substr(got), c.want_before);
  }
}

}  // namespace
