// Relaxed canonicalisation: the examples of RFC 6376 3.4.5 and the edges
// around line ends, whitespace and the end of the body. Every body is also
// fed split at each position and byte by byte: the canonical form must not
// depend on where the pieces of a copy meet.
#include "dkim/canon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dkim/body_hash.hpp"
#include "dkim/signature.hpp"

namespace {

struct Case {
  std::string_view name, input, want;
};

const Case kHeaders[] = {
    {"RFC 6376 3.4.5, first field", "A: X\r\n", "a:X\r\n"},
    {"RFC 6376 3.4.5, folded field with trailing whitespace", "B : Y\t\r\n Z  \r\n", "b:Y Z\r\n"},
    {"name lowered, value kept", "SUBJect: AbC\r\n", "subject:AbC\r\n"},
    {"runs of whitespace and folds become one space", "Subject:  a \r\n\tb\r\n    c\r\n",
     "subject:a b c\r\n"},
    {"LF-only folds", "To: x\n y\n", "to:x y\r\n"},
    {"no line end at all", "From: a@b", "from:a@b\r\n"},
    {"empty value", "X-Empty:   \r\n", "x-empty:\r\n"},
    {"no colon", "Garbage\r\n", "garbage\r\n"},
    {"a bare CR is content", "X: a\rb\r\n", "x:a\rb\r\n"},
    {"colons in the value stay", "Date: 12:00:01\r\n", "date:12:00:01\r\n"},
};

TEST(RelaxedHeader, Cases) {
  for (const Case& c : kHeaders) {
    SCOPED_TRACE(c.name);
    std::string out;
    dkim::append_relaxed_header(out, c.input);
    EXPECT_EQ(out, c.want);
  }
}

const Case kBodies[] = {
    {"RFC 6376 3.4.5", " C \r\nD \t E\r\n\r\n\r\n", " C\r\nD E\r\n"},
    {"empty body", "", ""},
    {"only empty lines", "\r\n\r\n \t\r\n", ""},
    {"empty lines inside stay", "a\r\n\r\n\r\nb\r\n", "a\r\n\r\n\r\nb\r\n"},
    {"a whitespace-only line inside is empty", "a\r\n  \r\nb\r\n", "a\r\n\r\nb\r\n"},
    {"no line end at the end", "abc", "abc\r\n"},
    {"trailing whitespace without a line end", "abc \t", "abc\r\n"},
    {"leading whitespace becomes one space", "\t\t a\r\n", " a\r\n"},
    {"LF-only lines read as CR LF", "a \n\nb\n\n\n", "a\r\n\r\nb\r\n"},
    {"mixed line ends", "a\r\nb\nc\r\n", "a\r\nb\r\nc\r\n"},
    {"a bare CR is content", "a\rb\r\n", "a\rb\r\n"},
    {"CR CR LF", "a \r\r\n", "a \r\r\n"},
    {"a CR at the very end", "a\r", "a\r\r\n"},
    {"whitespace before a bare CR stays one space", "a  \rb\n", "a \rb\r\n"},
};

std::string canonical(std::string_view body, std::size_t split) {
  dkim::RelaxedBody canon;
  std::string out;
  canon.feed(body.substr(0, split), out);
  canon.feed(body.substr(split), out);
  canon.finish(out);
  return out;
}

TEST(RelaxedBody, CasesInAnySplit) {
  for (const Case& c : kBodies) {
    SCOPED_TRACE(c.name);
    for (std::size_t split = 0; split <= c.input.size(); ++split) {
      EXPECT_EQ(canonical(c.input, split), c.want) << "split at " << split;
    }
    dkim::RelaxedBody canon;
    std::string out;
    for (char b : c.input) canon.feed(std::string_view(&b, 1), out);
    canon.finish(out);
    EXPECT_EQ(out, c.want) << "byte by byte";
  }
}

TEST(RelaxedBody, ACopyContinuesFromTheSharedState) {
  // Held-back whitespace and empty lines travel with the copy.
  dkim::RelaxedBody shared;
  std::string prefix;
  shared.feed("line one  \r\n\r\n", prefix);
  dkim::RelaxedBody a = shared;
  dkim::RelaxedBody b = shared;
  std::string out_a = prefix;
  std::string out_b = prefix;
  a.feed("for A\r\n", out_a);
  a.finish(out_a);
  b.finish(out_b);
  EXPECT_EQ(out_a, "line one\r\n\r\nfor A\r\n");
  EXPECT_EQ(out_b, "line one\r\n");
}

std::string base64_of(const platform::Sha256Digest& d) {
  return dkim::base64_value(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

TEST(BodyHash, SharedPrefixContinuedPerCopy) {
  // The empty canonical body's hash, as every verifier knows it.
  dkim::BodyHash empty;
  empty.update("\r\n\r\n");
  auto e = empty.finish();
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(base64_of(e.value()), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");

  const std::string shared_part = "Hello all,  \r\n\r\nthe news.\r\n" + std::string(200000, 'x');
  dkim::BodyHash shared;
  shared.update(shared_part);
  for (std::string_view tail : {"\r\n-- \r\nfooter for a@x.org\r\n", "\r\nfor b\r\n\r\n"}) {
    SCOPED_TRACE(tail);
    dkim::BodyHash copy = shared;
    copy.update(tail);
    dkim::BodyHash whole;
    whole.update(shared_part + std::string(tail));
    auto got = copy.finish();
    auto want = whole.finish();
    ASSERT_TRUE(got.ok() && want.ok());
    EXPECT_EQ(got.value(), want.value());
  }
}

}  // namespace
