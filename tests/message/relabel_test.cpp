#include "message/relabel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "message/plan.hpp"
#include "testing/reference_copy.hpp"

namespace {

using message::LabelChange;

TEST(IsUsAsciiLabel, RegisteredNamesInAnyCase) {
  for (const std::string_view name :
       {"us-ascii", "US-ASCII", "\"us-ascii\"", "ANSI_X3.4-1968", "iso-ir-6", "ISO646-US", "us",
        "IBM367", "cp367", "csASCII", "ascii", "ISO_646.irv:1991", "ansi_x3.4-1986"}) {
    EXPECT_TRUE(message::is_us_ascii_label(name)) << name;
  }
  for (const std::string_view name : {"", "utf-8", "iso-8859-1", "usa", "windows-1252", "ascii8"}) {
    EXPECT_FALSE(message::is_us_ascii_label(name)) << name;
  }
}

// A part's header block as the copy carries it once the edits are made.
std::string edited(std::string_view block, LabelChange change) {
  const std::size_t fields =
      block.starts_with("\r\n") || block.starts_with("\n")
          ? 0
          : block.find(block.find("\r\n") != std::string_view::npos ? "\r\n\r\n" : "\n\n");
  const std::string_view line_end = message::header_line_end(block);
  const auto edits = message::label_edits(block.substr(0, fields), line_end, change);
  if (!edits.has_value()) return "(none)";
  return message::apply_edits(block, message::place_part_edits(*edits, fields, line_end));
}

TEST(LabelEdits, ExactBytes) {
  const LabelChange relabel{true, false, false};
  const LabelChange both{true, true, false};
  const LabelChange to_8bit{false, true, false};
  const struct {
    std::string_view name, block;
    LabelChange change;
    std::string_view want;
  } cases[] = {
      {"the value replaced where it stands, without quotes",
       "Content-Type: text/plain; charset=\"us-ascii\"; format=flowed\r\n\r\n", relabel,
       "Content-Type: text/plain; charset=utf-8; format=flowed\r\n\r\n"},
      {"appended after the field's last character, on its last line",
       "Content-Type: text/plain;\r\n format=flowed\r\nSubject: s\r\n\r\n", relabel,
       "Content-Type: text/plain;\r\n format=flowed; charset=utf-8\r\nSubject: s\r\n\r\n"},
      {"no Content-Type: added after the last field", "Content-Disposition: inline\r\n\r\n", both,
       "Content-Disposition: inline\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Content-Transfer-Encoding: 8bit\r\n\r\n"},
      {"an empty header: the fields before its empty line", "\n", both,
       "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"},
      {"LF-only header: its line end",
       "Content-Type: text/plain; charset=US-ASCII\nContent-Transfer-Encoding: 7bit\n\n", both,
       "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"},
      {"the transfer encoding written anew, its name as it stands, continuation left out",
       "content-transfer-encoding :\r\n 7bit\r\nX: y\r\n\r\n", to_8bit,
       "content-transfer-encoding : 8bit\r\nX: y\r\n\r\n"},
      {"the transfer encoding as the last field",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7BIT\r\n\r\n",
       to_8bit,
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"},
      {"an RFC 2231 charset replaced with its name",
       "Content-Type: text/plain; charset*=us-ascii'en'us-ascii\r\n\r\n", relabel,
       "Content-Type: text/plain; charset=utf-8\r\n\r\n"},
      {"a continued charset cannot be relabelled",
       "Content-Type: text/plain; charset*0=us; charset*1=-ascii\r\n\r\n", relabel, "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(edited(c.block, c.change), c.want);
  }
}

TEST(LabelEdits, MimeVersionFirstAfterTheLastFieldWhenMissing) {
  const LabelChange top{true, true, true};
  auto edits = message::label_edits("Subject: s\r\nTo: t", "\r\n", top);
  ASSERT_TRUE(edits.has_value());
  ASSERT_EQ(edits->size(), 1u);
  EXPECT_EQ(edits->front().offset, message::kAfterLastField);
  EXPECT_EQ(edits->front().replacement,
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n");
  edits = message::label_edits("Mime-Version: 1.0\nContent-Type: text/plain", "\n", top);
  ASSERT_TRUE(edits.has_value());
  ASSERT_EQ(edits->size(), 2u);
  EXPECT_EQ(edits->back().replacement, "Content-Transfer-Encoding: 8bit\n");
}

// The copy for `recipient`, made by the plan and checked against the
// reference copy.
std::string copy_for(std::string_view message, std::string_view recipient) {
  const message::CopySettings settings("secret", "https://g/u");
  const std::string link = "https://g/u?sig";
  const testing_support::ReferenceCopy reference = testing_support::make_reference_copy(
      message, settings, recipient, [&](std::string_view) { return link; });
  const message::CopyPlan plan = message::plan_copies(message, settings);
  message::CopyRenderer renderer(plan);
  std::string rendered;
  for (const std::string_view piece : renderer.render(recipient, link)) rendered.append(piece);
  EXPECT_EQ(rendered, reference.bytes);
  return rendered;
}

TEST(Relabel, OnlyCopiesWhoseFooterIsNotAscii) {
  const std::string head = "From: a@x\r\nPrecedence: list\r\nList-ID: <l.x>\r\n";
  const struct {
    std::string_view name;
    std::string message;
    std::string_view header_ascii, header_eai;  // what follows List-ID in each copy
  } cases[] = {
      {"no Content-Type, no MIME-Version", head + "\r\nHi\r\n", "\r\n",
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Content-Transfer-Encoding: 8bit\r\n\r\n"},
      {"us-ascii 7bit",
       head + "Content-Type: text/plain; charset=us-ascii\r\n"
              "Content-Transfer-Encoding: 7bit\r\n\r\nHi\r\n",
       "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n"
       "MIME-Version: 1.0\r\n\r\n"},
      {"undeclared 8-bit text: the label stays, the footer gets ?",
       head + "Content-Type: text/plain\r\n\r\nH\xE9\r\n", "Content-Type: text/plain\r\n\r\n",
       "Content-Type: text/plain\r\n\r\n"},
      {"HTML without charset: references, no edit",
       head + "Content-Type: text/html\r\n\r\n<p>Hi</p>\r\n", "Content-Type: text/html\r\n\r\n",
       "Content-Type: text/html\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ascii = copy_for(c.message, "ann@x");
    const std::string eai = copy_for(c.message, "j\xC3\xBCrgen@x");
    EXPECT_NE(ascii.find("List-ID: <l.x>\r\n" + std::string(c.header_ascii)), std::string::npos);
    EXPECT_NE(eai.find("List-ID: <l.x>\r\n" + std::string(c.header_eai)), std::string::npos) << eai;
  }
  // The "?" and the reference.
  EXPECT_NE(copy_for(cases[2].message, "j\xC3\xBCrgen@x").find("j?rgen@x is subscribed"),
            std::string::npos);
  EXPECT_NE(copy_for(cases[3].message, "j\xC3\xBCrgen@x").find("j&#xFC;rgen@x"), std::string::npos);
}

}  // namespace
