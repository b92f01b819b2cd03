#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "link/signature.hpp"
#include "link/url.hpp"

namespace {

using namespace std::string_view_literals;

struct EncodeCase {
  std::string_view name, input, want;
};

const EncodeCase kEncode[] = {
    {"empty", "", ""},
    {"unreserved bytes are copied",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"},
    {"at sign", "@", "%40"},
    {"plus", "+", "%2B"},
    {"percent", "%", "%25"},
    {"slash", "/", "%2F"},
    {"question mark", "?", "%3F"},
    {"ampersand", "&", "%26"},
    {"equals", "=", "%3D"},
    {"space is never a plus", " ", "%20"},
    {"other reserved and unsafe ASCII", "!#$'()*,:;[]`{|}^\\\"<>",
     "%21%23%24%27%28%29%2A%2C%3A%3B%5B%5D%60%7B%7C%7D%5E%5C%22%3C%3E"},
    {"control bytes, NUL and DEL", "\0\t\n\x7f"sv, "%00%09%0A%7F"},
    {"two-byte UTF-8", "\xC3\xBC", "%C3%BC"},
    {"three-byte UTF-8, upper-case hex", "\xE2\x82\xAC", "%E2%82%AC"},
    {"four-byte UTF-8", "\xF0\x9F\x98\x80", "%F0%9F%98%80"},
    {"invalid UTF-8 is encoded byte by byte", "\xFF\xC3", "%FF%C3"},
    {"runs between escapes", "Sub Scriber+tag@Example.com", "Sub%20Scriber%2Btag%40Example.com"},
    {"non-ASCII address",
     "J\xC3\xBCrgen@b\xC3\xBC"
     "cher.example",
     "J%C3%BCrgen%40b%C3%BCcher.example"},
};

TEST(PercentEncode, Table) {
  for (const EncodeCase& c : kEncode) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link::percent_encode(c.input), c.want);
  }
}

struct UrlCase {
  std::string_view name, base, list, email;
  // The link up to and including "&sig="; the signature follows it.
  std::string_view want_before_sig;
};

const UrlCase kUrls[] = {
    {"plain base", "https://gw.example.com/unsub", "list@example.org", "sub@example.com",
     "https://gw.example.com/unsub?list=list%40example.org&email=sub%40example.com&sig="},
    {"case kept in the values", "https://gw.example.com/unsub", "List@Example.ORG",
     "SUB@Example.com",
     "https://gw.example.com/unsub?list=List%40Example.ORG&email=SUB%40Example.com&sig="},
    {"one trailing slash", "https://gw.example.com/unsub/", "l@x", "s@y",
     "https://gw.example.com/unsub?list=l%40x&email=s%40y&sig="},
    {"several trailing slashes", "https://gw.example.com/unsub///", "l@x", "s@y",
     "https://gw.example.com/unsub?list=l%40x&email=s%40y&sig="},
    {"base of one slash", "/", "l@x", "s@y", "?list=l%40x&email=s%40y&sig="},
    {"base of slashes only", "///", "l@x", "s@y", "?list=l%40x&email=s%40y&sig="},
    {"base holding a query gets a second question mark", "https://gw.example.com/u?src=mail", "l@x",
     "s@y", "https://gw.example.com/u?src=mail?list=l%40x&email=s%40y&sig="},
    {"only trailing slashes go; inner ones and white space stay", " https://gw.example.com//a/ ",
     "l@x", "s@y", " https://gw.example.com//a/ ?list=l%40x&email=s%40y&sig="},
    {"empty values keep their keys", "https://gw.example.com/unsub", "", "",
     "https://gw.example.com/unsub?list=&email=&sig="},
    {"values needing escapes", "https://gw.example.com/unsub", "a b@x", "J\xC3\xBCrgen+x@y",
     "https://gw.example.com/unsub?list=a%20b%40x&email=J%C3%BCrgen%2Bx%40y&sig="},
};

TEST(BuildUnsubUrl, Layout) {
  constexpr std::string_view kSecret = "s3cret";
  for (const UrlCase& c : kUrls) {
    SCOPED_TRACE(c.name);
    // The signature covers the values as given, not their encoded forms.
    const std::string want =
        std::string(c.want_before_sig) + link::sign_link(kSecret, c.list, c.email).value();
    EXPECT_EQ(link::build_unsub_url(c.base, kSecret, c.list, c.email).value(), want);
  }
}

TEST(BuildUnsubUrl, CapitalsInTheAddressSignLikeLowerCase) {
  const std::string url =
      link::build_unsub_url("https://gw.example.com/unsub", "s3cret", "List@X", "Sub@Example.com")
          .value();
  const std::string lower =
      link::build_unsub_url("https://gw.example.com/unsub", "s3cret", "list@x", "sub@example.com")
          .value();
  ASSERT_GE(url.size(), link::kSignatureLength);
  EXPECT_NE(url.find("&email=Sub%40Example.com&"), std::string::npos) << url;
  EXPECT_EQ(url.substr(url.size() - link::kSignatureLength),
            lower.substr(lower.size() - link::kSignatureLength));
}

}  // namespace
