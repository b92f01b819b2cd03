#include "main/recipients.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "config/log.hpp"
#include "main/copies.hpp"
#include "main/mailbox.hpp"
#include "main/message_line.hpp"
#include "main/progress.hpp"
#include "main/rule_args.hpp"
#include "message/plan.hpp"
#include "spool/writer_pool.hpp"

namespace driver {

namespace {

using config::log_line;
using config::LogLevel;

constexpr std::string_view kDash = " \xE2\x80\x94 ";

std::string tagged(std::string_view recipient, std::string_view text) {
  std::string out;
  out.reserve(recipient.size() + text.size() + 3);
  out.push_back('[');
  out.append(log_form(recipient));
  out.append("] ");
  out.append(text);
  return out;
}

std::string passthrough_warning(std::string_view reason) {
  std::string warning = "injection failed: ";
  warning.append(log_form(reason));
  warning.append(kDash);
  warning.append("passing through unchanged");
  return warning;
}

// What one recipient's entry holds from the moment it is handed to the
// writers until it is reported: the copy's bytes live in its renderer.
struct Slot {
  enum class Kind { kRefused, kFooter, kPassthrough };
  Kind kind = Kind::kRefused;
  std::string_view recipient;
  std::string_view refusal;  // kRefused
  std::string_view warning;  // kPassthrough: the WARN line after "[recipient] "
  std::string own_warning;   // when this recipient's link could not be signed
  std::size_t size = 0;      // kFooter: the copy's length
  std::unique_ptr<message::CopyRenderer> renderer;     // of the run's plan
  std::unique_ptr<message::CopyRenderer> passthrough;  // of the passthrough plan
};

message::CopyRenderer& renderer_of(std::unique_ptr<message::CopyRenderer>& renderer,
                                   const message::CopyPlan& plan) {
  if (!renderer) renderer = std::make_unique<message::CopyRenderer>(plan);
  return *renderer;
}

std::size_t held_bytes(const Slot& slot) {
  return (slot.renderer ? slot.renderer->held_bytes() : 0) +
         (slot.passthrough ? slot.passthrough->held_bytes() : 0);
}

// A renderer keeps its buffer for the next copy of its slot; one grown large
// (a part encoded again for each copy) is given back once its copy is
// written, or every slot would keep one and the run's memory would grow with
// the number of slots.
void release_large(Slot& slot) {
  constexpr std::size_t kKeepAtMost = 1024 * 1024;
  if (slot.renderer && slot.renderer->held_bytes() > kKeepAtMost) slot.renderer.reset();
  if (slot.passthrough && slot.passthrough->held_bytes() > kKeepAtMost) slot.passthrough.reset();
}

void report(Slot& slot, const base::Result<std::string>* written, Counts& counts) {
  // Reported means handled (the copy is written or its failure counted):
  // counted first, so that running out of memory while the lines below are
  // made still counts a copy that exists.
  run_progress().count_one();
  switch (slot.kind) {
    case Slot::Kind::kRefused:
      ++counts.fail;
      log_line(LogLevel::kError, tagged(quoted_form(slot.recipient), slot.refusal));
      return;
    case Slot::Kind::kFooter:
      if (written->ok()) {
        ++counts.ok;
        if (config::log_enabled(LogLevel::kDebug)) {
          std::string line = tagged(slot.recipient, "injected + resubmitted (");
          base::append_decimal(line, slot.size);
          line.append(" bytes)");
          log_line(LogLevel::kDebug, line);
        }
      } else {
        ++counts.fail;
        log_line(LogLevel::kError,
                 tagged(slot.recipient, "write to Submitted/ failed: " + written->reason()));
      }
      return;
    case Slot::Kind::kPassthrough:
      log_line(LogLevel::kWarn, tagged(slot.recipient, slot.warning));
      if (written->ok()) {
        ++counts.ok;
      } else {
        ++counts.fail;
        log_line(LogLevel::kError,
                 tagged(slot.recipient, "write passthrough failed: " + written->reason()));
      }
      return;
  }
}

}  // namespace

Counts process_recipients(std::span<const std::string> recipients, std::string_view message,
                          const RunSettings& settings, spool::SpoolFs& fs) {
  Counts counts;
  spool::SubmissionWriter writer(settings.submitted_folder, fs);
  // Classification and the MIME structure depend only on the message and the
  // settings, so every recipient gets the same outcome: work it out once.
  const message::CopyPlan plan = plan_run_copies(message, settings);
  if (config::log_enabled(LogLevel::kInfo)) {
    log_line(LogLevel::kInfo, message_line(message, plan, recipients.size()));
  }
  const std::string warning = passthrough_warning(plan.reason());
  // Made only if a link cannot be signed: that recipient still gets the
  // message, without the footer.
  std::mutex passthrough_lock;
  std::optional<message::CopyPlan> passthrough_plan;
  auto passthrough = [&]() -> const message::CopyPlan& {
    std::lock_guard<std::mutex> guard(passthrough_lock);
    if (!passthrough_plan) passthrough_plan.emplace(plan_passthrough_copies(message, settings));
    return *passthrough_plan;
  };

  // Declared before the pool, which renders and reports into them until it
  // ends. A slot is touched by one thread at a time: the caller's until it
  // is handed in, then a writer's, then the reporting one's.
  std::vector<Slot> slots;
  auto render = [&](std::size_t index) -> std::span<const std::string_view> {
    Slot& slot = slots[index];
    slot.kind = Slot::Kind::kPassthrough;
    slot.warning = warning;
    if (!plan.has_footer()) return renderer_of(slot.renderer, plan).render(slot.recipient, {});
    auto link = recipient_link(plan, settings, slot.recipient);
    if (!link.ok()) {
      slot.own_warning = passthrough_warning(link.reason());
      slot.warning = slot.own_warning;
      return renderer_of(slot.passthrough, passthrough()).render(slot.recipient, {});
    }
    message::CopyRenderer& r = renderer_of(slot.renderer, plan);
    const auto pieces = r.render(slot.recipient, link.value());
    slot.kind = Slot::Kind::kFooter;
    slot.size = r.size();
    return pieces;
  };
  const auto threads =
      static_cast<unsigned>(std::min<std::size_t>(settings.write_threads, recipients.size()));
  spool::WriterPool pool(
      writer, threads, render,
      [&](std::size_t slot, const base::Result<std::string>* written) {
        report(slots[slot], written, counts);
        release_large(slots[slot]);
      },
      [&](std::size_t slot) { return held_bytes(slots[slot]); });
  slots.resize(pool.capacity());

  for (const std::string& recipient : recipients) {
    Slot& slot = slots[pool.next_slot()];
    slot.recipient = recipient;
    if (const std::optional<std::string_view> refusal = recipient_refusal(recipient)) {
      slot.kind = Slot::Kind::kRefused;
      slot.refusal = *refusal;
      pool.skip();
    } else {
      pool.write();
    }
  }
  pool.finish();
  // The renames of this run reach the disk before the run reports itself done.
  if (counts.ok > 0) (void)writer.sync_folder();
  return counts;
}

}  // namespace driver
