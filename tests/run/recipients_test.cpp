// The per-recipient step through the spool writer's seam: the counts, the
// exact log lines in recipient order, and the folder flush, with writes that
// succeed, that fail for one recipient, and that fail for every one; one
// copy at a time and on several writer threads.
#include "run/recipients.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../spool/fake_fs.hpp"
#include "config/log.hpp"
#include "config/log_form.hpp"
#include "message/address.hpp"
#include "message/reasons.hpp"
#include "run/pipeline.hpp"

namespace run {
namespace {

using config::CapturedLine;
using config::LogLevel;
using spool_test::FakeFs;

constexpr std::string_view kListMessage =
    "From: News <news@example.org>\r\nTo: news@example.org\r\nSubject: hello\r\n"
    "Precedence: list\r\nList-ID: <news.example.org>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
constexpr std::string_view kPrivateMessage =
    "From: a@example.org\r\nTo: b@example.org\r\nSubject: hi\r\n\r\nHello.\r\n";

// Lines are captured for the test's length only.
class LogCapture {
 public:
  LogCapture() { config::capture_log_for_tests(&lines, 4); }
  ~LogCapture() { config::capture_log_for_tests(nullptr, 0); }
  std::vector<CapturedLine> lines;
};

std::string path_of_copy(std::size_t k) {  // the fake clock names the k-th copy k * 1000
  return platform::join_path("spool", "quill-42-" + std::to_string(1000 * k) + ".sub");
}

TEST(ProcessRecipients, CountsLinesAndFolderFlush) {
  enum class Fails { kNone, kThird, kAll };
  struct Case {
    std::string_view name;
    std::string_view message;
    Fails fails;
  };
  const Case cases[] = {
      {"every copy written", kListMessage, Fails::kNone},
      {"the third write fails", kListMessage, Fails::kThird},
      {"every write fails", kListMessage, Fails::kAll},
      {"passed through, every copy written", kPrivateMessage, Fails::kNone},
      {"passed through, the third write fails", kPrivateMessage, Fails::kThird},
      {"passed through, every write fails", kPrivateMessage, Fails::kAll},
  };
  // A refused recipient among them gets its line in its place, and no copy
  // (so the third copy is the fourth recipient's).
  const std::string refused = "x@example.org\r\nBcc: y@example.org";
  const std::vector<std::string> recipients = {"a@example.org", "b@example.org", refused,
                                               "c@example.org", "d@example.org"};
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      FakeFs fs;
      if (c.fails != Fails::kNone) fs.fail = FakeFs::Step::kWrite;
      if (c.fails == Fails::kThird) fs.fail_only = "quill-42-3000.tmp";
      config::Settings settings;
      settings.submitted_folder = "spool";
      settings.hmac_secret = "s3cret";
      settings.gateway_url = "https://lists.example.net/unsub";
      settings.write_threads = threads;
      RuleArgs rule;
      rule.recipients = recipients;
      LogCapture log;
      const PreparedRun prepared =
          prepare_run(settings, rule, Intake{std::string(c.message), true}, nullptr);
      const auto processed = process_recipients(prepared, settings, fs);
      ASSERT_TRUE(processed.ok());
      const Counts& counts = processed.value();

      const bool footer = c.message == kListMessage;
      std::vector<CapturedLine> want;
      std::size_t ok = 0;
      std::size_t copy = 0;
      for (const std::string& r : recipients) {
        if (r == refused) {
          want.push_back({LogLevel::kError, "[" + config::quoted_form(r) + "] " +
                                                std::string(*message::recipient_refusal(r))});
          continue;
        }
        ++copy;
        if (!footer) {
          want.push_back({LogLevel::kWarn, "[" + r + "] injection failed: " +
                                               std::string(message::kReasonNotListMessage) +
                                               " \xE2\x80\x94 passing through unchanged"});
        }
        const bool failed = c.fails == Fails::kAll || (c.fails == Fails::kThird && copy == 3);
        if (failed) {
          want.push_back({LogLevel::kError,
                          "[" + r + "] " +
                              (footer ? "write to Submitted/ failed" : "write passthrough failed") +
                              ": disk full (os error 28)"});
          continue;
        }
        ++ok;
        const std::string& bytes = fs.files[path_of_copy(copy)];
        EXPECT_NE(bytes.find("To: " + r + "\r\n"), std::string::npos) << r;
        if (footer) {
          EXPECT_NE(bytes.find("&sig="), std::string::npos) << r;
          want.push_back({LogLevel::kDebug, "[" + r + "] injected + resubmitted (" +
                                                std::to_string(bytes.size()) + " bytes)"});
        }
      }
      // The run's message line comes first; its text is the message line's own.
      ASSERT_FALSE(log.lines.empty());
      EXPECT_EQ(log.lines.front().level, LogLevel::kInfo);
      EXPECT_TRUE(log.lines.front().message.starts_with("message ")) << log.lines.front().message;
      log.lines.erase(log.lines.begin());
      EXPECT_EQ(log.lines, want);
      EXPECT_EQ(counts.ok, ok);
      EXPECT_EQ(counts.fail, recipients.size() - ok);
      // Flushed once at the end, and only when a copy was written.
      EXPECT_EQ(fs.folder_syncs, ok > 0 ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace run
