#include "message/raw.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

struct SplitCase {
  std::string_view name, message, want_header, want_body;
};

const SplitCase kSplits[] = {
    {"CR LF lines", "A: 1\r\nB: 2\r\n\r\nbody\r\n", "A: 1\r\nB: 2", "body\r\n"},
    {"LF lines", "A: 1\nB: 2\n\nbody\n", "A: 1\nB: 2", "body\n"},
    {"an LF-only message splits at its first LF LF, not at a CR LF CR LF in its body",
     "A: 1\n\nline\r\n\r\nX-Quill-Injected: 1\r\n", "A: 1", "line\r\n\r\nX-Quill-Injected: 1\r\n"},
    {"a CR LF message with an LF LF in its body", "A: 1\r\n\r\nx\n\ny", "A: 1", "x\n\ny"},
    {"LF LF right after a CR LF line keeps the CR in the header", "A: 1\r\n\nbody", "A: 1\r",
     "body"},
    {"an LF line, then a CR LF blank line", "To: a\n\r\nSubject: x\n\nbody", "To: a",
     "Subject: x\n\nbody"},
    {"LF then CR LF CR LF: the first blank line wins", "A: 1\n\r\n\r\nbody", "A: 1", "\r\nbody"},
    {"no blank line: all header", "A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n", ""},
    {"lone CRs are no line ends", "A: 1\r\rB: 2", "A: 1\r\rB: 2", ""},
    {"leading CR LF CR LF: empty header", "\r\n\r\nbody", "", "body"},
    {"leading LF LF: empty header", "\n\nbody", "", "body"},
    {"separator at the very end", "A: 1\r\n\r\n", "A: 1", ""},
    {"empty message", "", "", ""},
};

TEST(SplitMessage, Table) {
  for (const SplitCase& c : kSplits) {
    SCOPED_TRACE(c.name);
    const message::MessageSplit split = message::split_message(c.message);
    ASSERT_LE(split.header_end, split.body_start);
    ASSERT_LE(split.body_start, c.message.size());
    EXPECT_EQ(c.message.substr(0, split.header_end), c.want_header);
    EXPECT_EQ(c.message.substr(split.body_start), c.want_body);
    // The separator is a blank line exactly, or nothing at the end.
    const std::string_view separator =
        c.message.substr(split.header_end, split.body_start - split.header_end);
    EXPECT_TRUE(separator == "\r\n\r\n" || separator == "\n\n" || separator == "\n\r\n" ||
                (separator.empty() && split.body_start == c.message.size()));
  }
}

struct FindCase {
  std::string_view name, header, field;
  std::optional<std::string_view> want;
};

const FindCase kFinds[] = {
    {"name in capitals, value keeps its case", "PRECEDENCE: List", "Precedence", "List"},
    {"value trimmed", "Subject:   hello  ", "subject", "hello"},
    {"Unicode white space trimmed", "Subject:\xC2\xA0hello\xE3\x80\x80", "Subject", "hello"},
    {"continuation lines joined by one space", "Subject: a \r\n  b  \r\n\tc\r\nX: y", "Subject",
     "a b c"},
    {"continuation ends at the next field", "A: 1\r\nB: 2\r\n c", "A", "1"},
    {"first of two fields", "X: first\r\nX: second", "X", "first"},
    {"blanks and tabs before the colon", "Precedence \t : list", "Precedence", "list"},
    {"any other white space before the colon makes another field",
     "Precedence\xC2\xA0: bulk\r\nPrecedence\x0B: bulk\r\nPrecedence: list", "Precedence", "list"},
    {"empty value is present", "Subject: s\r\nX-Quill-Injected:", "X-Quill-Injected", ""},
    {"absent", "Subject: s\r\nTo: t", "Precedence", std::nullopt},
    {"longer name is another field", "Precedence-X: list", "Precedence", std::nullopt},
    {"a continuation line is never a field, also before a match", "Subject: a\r\n Precedence: list",
     "Precedence", std::nullopt},
    {"a folded DKIM h= list is not the Content-Type",
     "DKIM-Signature: v=1; h=from\r\n\t content-type:list-id;\r\nContent-Type: text/plain",
     "Content-Type", "text/plain"},
    {"a continuation line at the very start is not a field", " To: x\r\nA: 1", "To", std::nullopt},
    {"lines without colon are passed over", "junk line\r\nA: 1", "A", "1"},
    {"mixed line ends", "A: 1\nB: 2\r\nC: 3", "B", "2"},
    {"last line without line end", "A: 1\r\nC: 3", "C", "3"},
    {"value holds colons", "Date: Mon, 1 Jan 2024 10:00:00", "Date", "Mon, 1 Jan 2024 10:00:00"},
    {"empty header text", "", "A", std::nullopt},
};

TEST(FindHeaders, EveryFieldInOrder) {
  const std::string_view header =
      "Sender: a\r\nX: y\r\nsender : b\r\n c\r\nSender\xC2\xA0: d\r\n x: Sender: e";
  EXPECT_EQ(message::find_headers(header, "Sender"), (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(message::find_headers(header, "To"), std::vector<std::string>{});
}

TEST(FieldNames, TrustedStrictlyRemovedGenerously) {
  const struct {
    std::string_view name, line, strict, generous;
  } cases[] = {
      {"plain", "Envelope-To: x\r\n", "Envelope-To", "Envelope-To"},
      {"blanks and tabs", "Envelope-To \t: x", "Envelope-To", "Envelope-To"},
      {"UTF-8 NBSP", "Envelope-To\xC2\xA0: x", "Envelope-To\xC2\xA0", "Envelope-To"},
      {"Latin-1 NBSP", "Envelope-To\xA0: x", "Envelope-To\xA0", "Envelope-To"},
      {"NUL", "Envelope-To\0: x"sv, "Envelope-To\0"sv, "Envelope-To"},
      {"ideographic space and NEL", "Envelope-To\xE3\x80\x80\x85: x", "Envelope-To\xE3\x80\x80\x85",
       "Envelope-To"},
      {"vertical tab, before the name too",
       "\xC2\xA0"
       "Envelope-To\x0B: x",
       "\xC2\xA0"
       "Envelope-To\x0B",
       "Envelope-To"},
      {"continuation line", " Envelope-To: x", "", ""},
      {"no colon", "Envelope-To x", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message::field_name_of(c.line), c.strict);
    EXPECT_EQ(message::removable_field_name_of(c.line), c.generous);
  }
}

TEST(CountFields, OnlyLinesThatStartAField) {
  const std::string_view header =
      "List-ID: <a.example.org>\r\nSubject: x\r\n list-id: <b.example.org>\r\n"
      "list-ID : <c.example.org>\nX: \xE9";
  EXPECT_EQ(message::count_fields(header, "List-ID"), 2u);
  // One rule with find_header: a look-alike is counted by neither.
  EXPECT_EQ(message::count_fields("List-ID\xC2\xA0: <a.b>\nList-ID\t: <c.d>", "List-ID"), 1u);
  EXPECT_EQ(message::count_fields(header, "Subject"), 1u);
  EXPECT_EQ(message::count_fields(header, "To"), 0u);
  EXPECT_EQ(message::count_fields("", "To"), 0u);
  EXPECT_EQ(message::count_fields("no colon\n : x\n: y", ""), 1u);
}

TEST(FindHeader, Table) {
  for (const FindCase& c : kFinds) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = message::find_header(c.header, c.field);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got.has_value()) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

struct ContentTypeCase {
  std::string_view name, value, want_media;
  std::map<std::string, std::string> want_params;
};

const ContentTypeCase kContentTypes[] = {
    {"mixed case folded, quoted value unquoted with its case",
     "Text/HTML; CharSet=\"UTF-8\"",
     "text/html",
     {{"charset", "UTF-8"}}},
    {"empty value", "", "", {}},
    {"trimmed media type, empty piece skipped", "  multipart/Mixed  ;", "multipart/mixed", {}},
    {"piece without = skipped", "text/plain; format", "text/plain", {}},
    {"two quotes give an empty value", "text/plain; a=\"\"", "text/plain", {{"a", ""}}},
    {"one quote alone stays", "text/plain; a=\"", "text/plain", {{"a", "\""}}},
    {"blanks around name and value, inner blanks kept",
     "text/plain ;  Name = \" x y \" ",
     "text/plain",
     {{"name", " x y "}}},
    {"a backslash pair is its second byte",
     "text/plain; a=\"x\\\"y\\\\\"",
     "text/plain",
     {{"a", "x\"y\\"}}},
    {"a ; inside quotes is part of the value",
     "multipart/mixed; boundary=\"a;b\"; charset=x",
     "multipart/mixed",
     {{"boundary", "a;b"}, {"charset", "x"}}},
    {"comments outside quoted strings are ignored",
     "multipart/mixed (outer (nested) one); boundary=\"b-1\" (comment); (c) charset = utf-8 (x;y)",
     "multipart/mixed",
     {{"boundary", "b-1"}, {"charset", "utf-8"}}},
    {"a quote never closed is no quoted string: the value is bare, up to the next ;",
     "multipart/mixed; boundary=\"abc; charset=x",
     "multipart/mixed",
     {{"boundary", "\"abc"}, {"charset", "x"}}},
    {"a comment is not read inside a quoted string",
     "text/plain; name=\"a (b) c\"",
     "text/plain",
     {{"name", "a (b) c"}}},
    {"the media type ends at the first ; outside a comment; quotes mean nothing there",
     "%22\"application%22/pdf; name=\"a;b\"",
     "%22\"application%22/pdf",
     {{"name", "a;b"}}},
    {"a ; in a comment of the media type",
     "text/plain (a;b); charset=x",
     "text/plain",
     {{"charset", "x"}}},
    {"RFC 2231: extended value decoded, charset and language dropped",
     "text/plain; charset*=utf-8'en'ISO-8859-1",
     "text/plain",
     {{"charset", "ISO-8859-1"}}},
    {"RFC 2231: a quoted extended boundary",
     "multipart/mixed; boundary*=\"ansi-x3.4-1968''EeQf%3D%5F\"",
     "multipart/mixed",
     {{"boundary", "EeQf=_"}}},
    {"RFC 2231: continuations joined in order, encoded and plain sections",
     "text/plain; name*1=\"b c\"; name*0*=utf-8''%C3%A9; name*2*=%2Etxt",
     "text/plain",
     {{"name",
       "\xC3\xA9"
       "b c.txt"}}},
    {"RFC 2231: the extended form holds over the plain one, either order",
     "multipart/mixed; boundary*=x''new; boundary=old; charset=a; charset*0=b",
     "multipart/mixed",
     {{"boundary", "new"}, {"charset", "b"}}},
    {"RFC 2231: a % without two hex digits stays, no apostrophes keep the value",
     "text/plain; a*=%4; b*=%zz%41",
     "text/plain",
     {{"a", "%4"}, {"b", "%zzA"}}},
    {"folded white space counts as white space",
     "multipart/mixed;\r\n boundary=\r\n\t\"b\"",
     "multipart/mixed",
     {{"boundary", "b"}}},
    {"the last of a repeated parameter counts",
     "multipart/mixed; boundary=x; BOUNDARY=y",
     "multipart/mixed",
     {{"boundary", "y"}}},
    {"value keeps later = signs",
     "multipart/mixed; boundary==_x=",
     "multipart/mixed",
     {{"boundary", "=_x="}}},
};

TEST(ParseContentType, Table) {
  for (const ContentTypeCase& c : kContentTypes) {
    SCOPED_TRACE(c.name);
    const message::ContentType got = message::parse_content_type(c.value);
    EXPECT_EQ(got.media_type, c.want_media);
    EXPECT_EQ(got.params, c.want_params);
  }
}

}  // namespace
