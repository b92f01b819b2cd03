#include "message/address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace message {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kBreak = "recipient refused: address holds a line break";
constexpr std::string_view kRefused = "recipient refused: not a single mail address";

TEST(RecipientRefusal, Table) {
  struct Case {
    std::string_view name, address, want;  // want: the refusal, or "" for accepted
  };
  const Case cases[] = {
      // Accepted: dot-atoms.
      {"plain", "bob@y.org", ""},
      {"dots and capitals", "Bob.Smith@Example.NET", ""},
      {"every atext sign", "!#$%&'*+-/=?^_`{|}~@x.org", ""},
      {"one-label domain", "postmaster@localhost", ""},
      {"hyphen and digits in labels", "a@mail-2.x-y.example", ""},
      {"UTF-8 local part", "caf\xC3\xA9@example.org", ""},
      {"UTF-8 domain", "j\xC3\xB6rg@m\xC3\xBCller.example", ""},
      {"CJK everywhere",
       "\xE7\x94\xA8\xE6\x88\xB7@\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD", ""},
      // Accepted: quoted local parts.
      {"quoted with space", "\"john smith\"@x.org", ""},
      {"quoted comma and at", "\"a,victim@x.org,\"@attacker.org", ""},
      {"quoted pairs", "\"a\\\"b\\\\c\"@x.org", ""},
      {"empty quoted string", "\"\"@x.org", ""},
      {"UTF-8 in quotes",
       "\"Gr\xC3\xBC\xC3\x9F"
       "e\"@x.org",
       ""},
      // Accepted: address literals.
      {"IPv4 literal", "a@[192.0.2.1]", ""},
      {"IPv4 edges", "a@[0.255.00.255]", ""},
      {"IPv6 full", "a@[IPv6:2001:db8:0:0:0:0:0:1]", ""},
      {"IPv6 compressed", "a@[IPv6:2001:db8::1]", ""},
      {"IPv6 tag in small letters", "a@[ipv6:::1]", ""},
      {"IPv6 all zeros", "a@[IPv6:::]", ""},
      {"IPv6 with IPv4, full", "a@[IPv6:0:0:0:0:0:ffff:192.0.2.1]", ""},
      {"IPv6 with IPv4, compressed", "a@[IPv6:::ffff:192.0.2.1]", ""},
      {"general literal", "a@[x-tag:some.Thing+1]", ""},
      {"untagged IPv6 reads as a general literal", "a@[2001:db8::1]", ""},

      // Line breaks keep their own text.
      {"LF", "a@x.org\nBcc: c@y.org", kBreak},
      {"CR", "a@x.org\r", kBreak},
      {"CR in quotes", "\"a\rb\"@x.org", kBreak},

      // Refused: more than one mailbox, or something else.
      {"two addresses", "bob@y.org, evil@attacker.example", kRefused},
      {"comma list without space", "a@x.org,b@y.org", kRefused},
      {"the Windows quote split", "a,victim@x.org,@attacker.org", kRefused},
      {"two ats", "a@b@x.org", kRefused},
      {"no at", "bob", kRefused},
      {"nothing before at", "@x.org", kRefused},
      {"nothing after at", "a@", kRefused},
      {"display name", "Bob <bob@y.org>", kRefused},
      {"angle bracket inside", "bob@y.org>x", kRefused},
      {"group syntax", "list: a@x.org;", kRefused},
      {"space in local part", "a b@x.org", kRefused},
      {"tab", "a\t@x.org", kRefused},
      {"semicolon", "a@x.org;b@y.org", kRefused},
      {"comment", "a(c)@x.org", kRefused},
      {"leading dot", ".a@x.org", kRefused},
      {"trailing dot", "a.@x.org", kRefused},
      {"two dots", "a..b@x.org", kRefused},
      {"quoted then more", "\"a\"b@x.org", kRefused},
      {"unclosed quote", "\"a@x.org", kRefused},
      {"backslash outside quotes", "a\\b@x.org", kRefused},
      {"quoted pair of a UTF-8 character", "\"\\\xC3\xA9\"@x.org", kRefused},
      {"domain with trailing dot", "a@x.org.", kRefused},
      {"empty label", "a@x..org", kRefused},
      {"label starts with hyphen", "a@-x.org", kRefused},
      {"label ends with hyphen", "a@x-.org", kRefused},
      {"underscore in domain", "a@x_y.org", kRefused},
      {"IPv4 out of range", "a@[192.0.2.256]", kRefused},
      {"IPv4 of three parts", "a@[192.0.2]", kRefused},
      {"IPv4 of four digits", "a@[1.2.3.0001]", kRefused},
      {"IPv6 with IPv4 and five groups", "a@[IPv6:0:0:0:0:ffff:192.0.2.1]", kRefused},
      {"general literal with a tag ending in a hyphen", "a@[x-:y]", kRefused},
      {"IPv6 of nine groups", "a@[IPv6:1:2:3:4:5:6:7:8:9]", kRefused},
      {"IPv6 of seven groups", "a@[IPv6:1:2:3:4:5:6:7]", kRefused},
      {"IPv6 two gaps", "a@[IPv6:1::2::3]", kRefused},
      {"IPv6 gap and seven groups", "a@[IPv6:1:2:3:4:5:6::7]", kRefused},
      {"IPv6 group of five digits", "a@[IPv6:12345::1]", kRefused},
      {"IPv6 with IPv4 and seven groups", "a@[IPv6:1:2:3:4:5:6:7:1.2.3.4]", kRefused},
      {"IPv6 IPv4 not last", "a@[IPv6:1.2.3.4::1]", kRefused},
      {"IPv6 garbage", "a@[IPv6:zz]", kRefused},
      {"general literal without content", "a@[tag:]", kRefused},
      {"general literal with bracket", "a@[tag:a[b]", kRefused},
      {"general literal hiding a second address", "a@[tag:b,c@evil.example]", kRefused},
      {"general literal with a name", "a@[tag:<b>]", kRefused},
      {"literal without closing bracket", "a@[192.0.2.1", kRefused},
      {"text after the literal", "a@[192.0.2.1]x", kRefused},
      {"not UTF-8", "caf\xE9@example.org", kRefused},
      {"overlong UTF-8", "a\xC0\xAE@x.org", kRefused},
      {"NUL", "a\0@x.org"sv, kRefused},
      {"DEL", "a\x7F@x.org", kRefused},
      {"C1 control NEL", "a\xC2\x85@x.org", kRefused},
      {"C1 control in quotes", "\"a\xC2\x9B\"@x.org", kRefused},
      {"line separator", "a\xE2\x80\xA8@x.org", kRefused},
      {"paragraph separator in domain", "a@x\xE2\x80\xA9.org", kRefused},
      {"empty", "", kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> got = recipient_refusal(c.address);
    EXPECT_EQ(got.value_or(""), c.want);
  }
}

}  // namespace
}  // namespace message
