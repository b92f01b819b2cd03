#include "message/header_walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Writes the walk out with "<R>" where the recipient's address goes and
// "<1-CLICK>" where the one-click fields do.
class Recorder final : public message::HeaderVisitor {
 public:
  void on_static(std::string_view bytes) override { out.append(bytes); }
  void on_recipient() override { out.append("<R>"); }
  void on_one_click(const message::OneClickFields& fields) override {
    out.append("<1-CLICK");
    for (const std::string& uri : fields.uris) out.append(" " + uri);
    out.append(">");
  }
  std::string out;
};

TEST(ReadHeaderBlock, LineEndsAndBareCrs) {
  const struct {
    std::string_view name, message, fields, written, line_end;
  } cases[] = {
      {"CR LF", "A: 1\r\nB: 2\r\n\r\nbody", "A: 1\r\nB: 2", "A: 1\r\nB: 2", "\r\n"},
      {"LF", "A: 1\nB: 2\n\nbody", "A: 1\nB: 2", "A: 1\nB: 2", "\n"},
      {"one CR LF among LFs", "A: 1\r\nB: 2\n\nbody", "A: 1\r\nB: 2", "A: 1\r\nB: 2", "\r\n"},
      {"CR LF then a bare LF blank line", "A: 1\r\n\nbody", "A: 1", "A: 1", "\r\n"},
      {"LF then a CR LF blank line", "A: 1\n\r\nbody", "A: 1", "A: 1", "\n"},
      {"one line, no blank line", "A: 1", "A: 1", "A: 1", "\r\n"},
      {"lines, no blank line", "A: 1\nB: 2", "A: 1\nB: 2", "A: 1\nB: 2", "\n"},
      {"bare CRs become spaces", "A: 1\r2\rB: 3\r\n\r\n", "A: 1\r2\rB: 3", "A: 1 2 B: 3", "\r\n"},
      {"empty message", "", "", "", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string storage;
    const message::HeaderBlock block = message::read_header_block(c.message, storage);
    EXPECT_EQ(block.fields, c.fields);
    EXPECT_EQ(block.written, c.written);
    EXPECT_EQ(block.line_end, c.line_end);
  }
}

TEST(WalkCopyHeader, OurLinesFirstAndTheRecipientsPlaces) {
  const struct {
    std::string_view name, message;
    bool one_click;
    std::string want;
  } cases[] = {
      {"To: folded and Envelope-To: left out",
       "From: a\r\nTo: x,\r\n y\r\nEnvelope-To: e\r\n\tf\r\nSubject: s\r\n\r\n", false,
       "Envelope-To: <R>\r\nX-Quill-Injected: 1\r\nFrom: a\r\nTo: <R>\r\nSubject: s\r\n\r\n"},
      {"one-click after the marker: the mailto: URIs of every List-Unsubscribe field, each once",
       "List-Unsubscribe: <https://vendor/u?x>, <mailto:off@vendor>\r\nS: s\r\n"
       "list-unsubscribe: < mailto:a-off@x\r\n >, <mailto:off@vendor>, <MAILTO:b@x?subject=u>,\r\n"
       " <https://x/0,>, <mailto:c\x01@x>, <mailto:d\x7F@x>, <ftp://x>, <>, "
       "<mailto:a-off@x>\r\n\r\n",
       true,
       "Envelope-To: <R>\r\nX-Quill-Injected: 1\r\n<1-CLICK mailto:off@vendor mailto:a-off@x "
       "MAILTO:b@x?subject=u>S: s\r\n\r\n"},
      {"no one-click: the message's own fields stay", "List-Unsubscribe: <mailto:a@x>\n\n", false,
       "Envelope-To: <R>\nX-Quill-Injected: 1\nList-Unsubscribe: <mailto:a@x>\n\n"},
      {"continuation lines before the first field left out",
       " Envelope-To: m@evil.example\r\n\tX: 1\r\nFrom: a\r\n b\r\n\r\n", false,
       "Envelope-To: <R>\r\nX-Quill-Injected: 1\r\nFrom: a\r\n b\r\n\r\n"},
      {"also before the one-click pair", "\tList-Unsubscribe-Post: x\nS: s\n\n", true,
       "Envelope-To: <R>\nX-Quill-Injected: 1\n<1-CLICK>S: s\n\n"},
      {"look-alikes dropped in a header that is not UTF-8",
       "S: \xFF\nEnvelope-To\xA0: m\nEnvelope-To\0: m\nEnvelope-To\xC2\xA0: m\n"
       "To\x0B: m\n\tn\nTo : m\nX: 1\n\n"sv,
       false, "Envelope-To: <R>\nX-Quill-Injected: 1\nS: \xFF\nTo: <R>\nX: 1\n\n"},
      {"and in one that is", "Envelope-To\xE2\x80\xAF: m\r\nS: s\r\n\r\n", false,
       "Envelope-To: <R>\r\nX-Quill-Injected: 1\r\nS: s\r\n\r\n"},
      {"empty header block", "\r\n\r\nbody", false,
       "Envelope-To: <R>\r\nX-Quill-Injected: 1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string storage;
    const message::HeaderBlock block = message::read_header_block(c.message, storage);
    message::HeaderOptions options;
    options.one_click = c.one_click;
    Recorder recorder;
    message::walk_copy_header(block, options, recorder);
    EXPECT_EQ(recorder.out, c.want);
  }
}

}  // namespace
