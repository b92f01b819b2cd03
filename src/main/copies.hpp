// The copies of one run, made the same way wherever they are made: the
// helper run writes them into the Submitted folder, `preview` prints one.
// Both go through these two calls, so a preview is byte for byte the copy a
// run writes for that recipient.
//
// Failures: none. A message that cannot or must not get a footer gives a
// plan with a reason, and its copies are the passthrough copies.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "main/run.hpp"
#include "message/plan.hpp"

namespace driver {

// The plan of every copy of `message` under the run's settings. Its views
// point into `message`, which must outlive it.
[[nodiscard]] message::CopyPlan plan_run_copies(std::string_view message,
                                                const RunSettings& settings);

// The plan of the copies without footers that a recipient gets when its
// link cannot be signed: the same header lines (return path, Envelope-To,
// marker), the message's own body.
[[nodiscard]] message::CopyPlan plan_passthrough_copies(std::string_view message,
                                                        const RunSettings& settings);

// The signed link of `recipient` for a plan with footers; declines only when
// the system's crypto fails.
[[nodiscard]] base::Result<std::string> recipient_link(const message::CopyPlan& plan,
                                                       const RunSettings& settings,
                                                       std::string_view recipient);

// The copy for one recipient, as pieces to be written in order: with the
// footers carrying the recipient's signed link when the plan has footers,
// the passthrough copy otherwise. The caller has checked the recipient
// (recipient_refusal). Nothing when the link cannot be signed (the system's
// crypto failed). The views are valid as CopyRenderer::render's are;
// `renderer` belongs to `plan`. The plan is only read, so threads may share
// it, each with a renderer of its own.
std::span<const std::string_view> render_copy(const message::CopyPlan& plan,
                                              message::CopyRenderer& renderer,
                                              const RunSettings& settings,
                                              std::string_view recipient);

}  // namespace driver
