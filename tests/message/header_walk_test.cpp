#include "message/header_walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "message/marker.hpp"

namespace {

// Writes the walk out with "<R>" where the recipient's address goes.
class Recorder final : public message::HeaderVisitor {
 public:
  void on_static(std::string_view bytes) override { out.append(bytes); }
  void on_recipient() override { out.append("<R>"); }
  std::string out;
};

TEST(WalkCopyHeader, OurFieldsAndTheRecipientsPlaces) {
  const std::string ours = "Envelope-To: <R>\r\n" + std::string(message::kMarkerField) + "\r\n\r\n";
  const struct {
    std::string_view name, block;
    std::string want;
  } cases[] = {
      {"To: folded and Envelope-To: left out",
       "From: a\r\nTo: x,\r\n y\r\nEnvelope-To: e\r\n\tf\r\nSubject: s",
       "From: a\r\nTo: <R>\r\nSubject: s\r\n" + ours},
      {"LF-only lines keep their LF", "From: a\nSubject: s\n", "From: a\nSubject: s\n" + ours},
      {"no To: field gets none", "Subject: s\r\n", "Subject: s\r\n" + ours},
      {"empty header block", "", "\r\n" + ours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    message::walk_copy_header(c.block, recorder);
    EXPECT_EQ(recorder.out, c.want);
  }
}

}  // namespace
