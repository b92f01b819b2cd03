#include "run/recipients.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "config/log.hpp"
#include "config/log_form.hpp"
#include "dmarc/decision.hpp"
#include "message/address.hpp"
#include "platform/platform.hpp"
#include "run/message_line.hpp"
#include "run/progress.hpp"
#include "spool/writer_pool.hpp"

namespace run {

namespace {

using config::log_line;
using config::LogLevel;

std::string tagged(std::string_view recipient, std::string_view text) {
  std::string out;
  out.reserve(recipient.size() + text.size() + 3);
  out.push_back('[');
  out.append(config::log_form(recipient));
  out.append("] ");
  out.append(text);
  return out;
}

// What one recipient's entry holds from the moment it is handed to the
// writers until it is reported: the copy's bytes live in its renderers.
struct Slot {
  std::string_view recipient;
  RenderedCopy copy;
  Renderers renderers;
};

std::size_t held_bytes(const Slot& slot) {
  const Renderers& r = slot.renderers;
  return (r.plan ? r.plan->held_bytes() : 0) + (r.passthrough ? r.passthrough->held_bytes() : 0);
}

// A renderer keeps its buffer for the next copy of its slot; one grown large
// (a part encoded again for each copy) is given back once its copy is
// written, or every slot would keep one and the run's memory would grow with
// the number of slots.
void release_large(Slot& slot) {
  constexpr std::size_t kKeepAtMost = 1024 * 1024;
  Renderers& r = slot.renderers;
  if (r.plan && r.plan->held_bytes() > kKeepAtMost) r.plan.reset();
  if (r.passthrough && r.passthrough->held_bytes() > kKeepAtMost) r.passthrough.reset();
}

void report(Slot& slot, const base::Result<std::string>* written, Counts& counts) {
  // Reported means handled (the copy is written or its failure counted):
  // counted first, so that running out of memory while the lines below are
  // made still counts a copy that exists.
  run_progress().count_one();
  const RenderedCopy& copy = slot.copy;
  switch (copy.kind) {
    case RenderedCopy::Kind::kRefused:
      ++counts.fail;
      log_line(LogLevel::kError, tagged(config::quoted_form(slot.recipient), copy.refusal));
      return;
    case RenderedCopy::Kind::kFooter:
      if (written->ok()) {
        ++counts.ok;
        if (config::log_enabled(LogLevel::kDebug)) {
          std::string line = tagged(slot.recipient, "injected + resubmitted (");
          base::append_decimal(line, copy.size);
          line.append(" bytes)");
          log_line(LogLevel::kDebug, line);
        }
      } else {
        ++counts.fail;
        log_line(LogLevel::kError,
                 tagged(slot.recipient, "write to Submitted/ failed: " + written->reason()));
      }
      return;
    case RenderedCopy::Kind::kPassthrough:
      log_line(LogLevel::kWarn, tagged(slot.recipient, copy.warning));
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

base::Result<Counts> process_recipients(const PreparedRun& prepared,
                                        const config::Settings& settings, spool::SpoolFs& fs) {
  const std::vector<std::string>& recipients = prepared.facts.recipients;
  Counts counts;
  spool::SubmissionWriter writer(settings.submitted_folder, fs);
  if (config::log_enabled(LogLevel::kInfo)) {
    log_line(LogLevel::kInfo, message_line(prepared.envelope.message, prepared.outline,
                                           recipients.size(), platform::process_id(),
                                           dmarc::from_rewritten_note(prepared.from_rewrite)));
  }

  // Declared before the pool, which renders and reports into them until it
  // ends. A slot is touched by one thread at a time: the caller's until it
  // is handed in, then a writer's, then the reporting one's.
  std::vector<Slot> slots;
  auto render = [&](std::size_t index) -> base::Result<std::span<const std::string_view>> {
    Slot& slot = slots[index];
    auto rendered = render_recipient(prepared, settings, slot.recipient, slot.renderers);
    if (!rendered.ok()) {
      return base::Result<std::span<const std::string_view>>::failure_of(rendered);
    }
    slot.copy = rendered.value();
    return slot.copy.pieces;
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
    if (pool.out_of_memory()) break;
    slot.recipient = recipient;
    // A refused address is reported in its turn without a file (render
    // would refuse it the same way).
    if (const auto refusal = message::recipient_refusal(recipient)) {
      slot.copy = RenderedCopy{};
      slot.copy.refusal = *refusal;
      pool.skip();
    } else {
      pool.write();
    }
  }
  pool.finish();
  if (pool.out_of_memory()) {
    return base::Result<Counts>::failure("out of memory", base::Code::kOutOfMemory);
  }
  // The renames of this run reach the disk before the run reports itself done.
  if (counts.ok > 0) (void)writer.sync_folder();
  return counts;
}

}  // namespace run
