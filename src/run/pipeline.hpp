// The helper run's two steps, shared by the run and `preview` so that both
// make every copy the same way and refuse the same messages:
// - prepare_run, once per message: the envelope split off, the return path
//   and the recipients chosen, the message refused when no copy may be
//   made of it, else outlined once and planned once;
// - render_recipient, once per recipient, on any writer thread: the copy's
//   bytes, whether it got its footer or passes through and why, and the
//   warning the run logs for it; or that the run must stop (memory ran out
//   while the link was signed).
//
// Failures: none leave this module as exceptions. What the run logs (the
// refusal, the warning, the stop) is a value here, and the run and
// `preview` each say it their own way.
//
// Limits: those of the plan: planning is linear in the message, rendering
// linear in the copy.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/settings.hpp"
#include "dmarc/decision.hpp"
#include "message/outline.hpp"
#include "message/plan.hpp"
#include "run/envelope.hpp"
#include "run/intake.hpp"
#include "run/rule_args.hpp"
#include "run/signing.hpp"

namespace run {

// What travels with one message rather than with the settings: the
// envelope sender every copy carries, and the recipients.
struct MessageFacts {
  // choose_return_path's choice; nothing when there is none. The copies
  // begin with "Return-Path: <...>" from it.
  std::optional<std::string> return_path;
  // The rule's -r recipients, or the envelope's R lines when the rule gives
  // none (a list too long for one command line).
  std::vector<std::string> recipients;
  // Whether every copy goes out From the list address (from_rewrite.hpp).
  bool rewrite_from = false;
};

// One message made ready for its copies. Movable; what its views point into
// lives on the heap.
struct PreparedRun {
  std::unique_ptr<const std::string> content;  // the bytes read, envelope included
  Envelope envelope;                           // views into *content
  MessageFacts facts;
  // Why no copy at all is written: the text of the run's ERROR line (no
  // recipients, an empty or cut message, a mail loop). Empty when copies
  // are made.
  std::string_view refusal;
  // Whether the refusal is the missing recipients (the run then writes no
  // summary line).
  bool no_recipients = false;
  // The message's outline (its body pieces released once planned) and the
  // plan of every copy; set when there is no refusal.
  message::Outline outline;
  message::CopyPlan plan;
  // Whether and why the copies go out From the list address, decided once
  // for the message; its DEBUG lines are logged by then.
  dmarc::Decision from_rewrite;
  // "injection failed: {reason} — passing through unchanged" for the plan's
  // reason; empty when the copies get footers.
  std::string passthrough_warning;
  // Whether one signature succeeded before the plan was made: the crypto
  // library then has the algorithm, so a later failure to sign can only be
  // memory running out.
  bool signing_verified = false;
  // How the copies are DKIM-signed; nothing when they are not (no key for
  // the list's domain, or no keys at all).
  std::optional<CopySigning> dkim;

  // The copies without footers that a recipient gets whose link cannot be
  // signed, under the settings the plan was made with; made the first time
  // one is needed, by any writer thread.
  const message::CopyPlan& passthrough_plan(const config::Settings& settings) const;

 private:
  struct Lazy {
    std::mutex lock;
    std::optional<message::CopyPlan> plan;
  };
  std::unique_ptr<Lazy> lazy_ = std::make_unique<Lazy>();
};

// Prepares the copies of the message `content` holds, for the rule `rule`
// under `settings`. `footers_for` chooses the list's templates (asked at
// most once, when the message may get footers). `keys` (load_run_keys;
// null: none) sign the copies of a list whose domain has one; with
// `log_keys`, a key that fails its probe signature is logged. Logs the DEBUG
// envelope line and those of the From rewrite decision, whose queries go to
// the system's resolver; everything else it finds is in the result.
[[nodiscard]] PreparedRun prepare_run(
    const config::Settings& settings, const RuleArgs& rule, Intake content,
    std::function<message::FooterForms(std::string_view list_identity)> footers_for,
    const dkim::Keyring* keys = nullptr, bool log_keys = false);

// One recipient's copy, as render_recipient makes it.
struct RenderedCopy {
  enum class Kind {
    kRefused,      // no copy: the address is refused (`refusal`)
    kFooter,       // the copy with its footers and signed link
    kPassthrough,  // the copy without footers (`reason`, `warning`)
  };
  Kind kind = Kind::kRefused;
  // The copy, as pieces to be written in order; valid until the next
  // render with the same renderers.
  std::span<const std::string_view> pieces;
  std::size_t size = 0;  // the copy's length in bytes
  // kRefused: the text after "[address] " of the run's ERROR line.
  std::string_view refusal;
  // kPassthrough: why the copy has no footer, and the run's WARN line after
  // "[recipient] ".
  std::string_view reason;
  std::string_view warning;
};

// What one writer keeps across the recipients it renders: a renderer for
// the plan and one for the passthrough plan, and the text of a warning of
// its own. A writer thread has one for each copy in flight.
struct Renderers {
  std::unique_ptr<message::CopyRenderer> plan;
  std::unique_ptr<message::CopyRenderer> passthrough;
  std::string own_reason;
  std::string own_warning;
  SignScratch dkim;
};

// The copy of `recipient` (as the rule gave it, cleaned) from `prepared`
// (which has no refusal), DKIM-signed when `prepared.dkim` is set. Declines
// with base::Code::kOutOfMemory when the link or the copy cannot be signed
// because memory ran out (the system said so, or the library signed
// before): the run must stop rather than write a copy whose subscriber has
// no link to leave by, or a copy that should have been signed unsigned. Any other failure to sign
// gives the passthrough copy with the library's reason. Safe to call from several threads at once,
// each with its own `renderers`.
[[nodiscard]] base::Result<RenderedCopy> render_recipient(const PreparedRun& prepared,
                                                          const config::Settings& settings,
                                                          std::string_view recipient,
                                                          Renderers& renderers);

}  // namespace run
