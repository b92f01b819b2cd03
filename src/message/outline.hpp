// The outline of one message: everything about it that does not depend on
// the recipient and is decided once per run: which list it names (also when
// it gets no footer), whether its copies get footers and, when not, why,
// the pieces its body is cut into and the footer templates of its list. The
// plan (plan.hpp), the reference copy (testing/reference_copy.hpp) and the
// run's message line all read the same outline, so they cannot disagree
// about a message.
//
// Failures: none; a message that cannot or must not get a footer gives an
// outline with a reason.
//
// Limits: those of the walks; linear in the message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/copy_settings.hpp"
#include "message/mime_walk.hpp"
#include "message/template.hpp"

namespace message {

struct Outline {
  // The list the message names, in the message's own case; empty when its
  // header stops the checks before one is found (not list mail, our own
  // marker, a header that is not UTF-8, no usable List-ID or List-Post).
  std::string list_identity;
  // Empty when the copies get footers; otherwise the reason text that
  // classify_message or walk_body gives.
  std::string reason;
  // When the copies get footers: the body's pieces as walk_body cuts them.
  std::vector<BodyPiece> pieces;
  // When the copies get footers: the templates of the list (from
  // CopySettings::footers_for); null forms take the built-in footer.
  FooterForms templates;

  bool takes_footer() const { return reason.empty(); }
};

// The outline of `message` under `settings`: footers_for is asked once, for
// a message of a hosted list whose links can be signed, before its body is
// walked. The views of the pieces point into `message`.
[[nodiscard]] Outline outline_message(std::string_view message, const CopySettings& settings);

// The same outline for copies without footers: `reason` says why, and every
// copy is the passthrough copy (the copy's header, the message's own body).
[[nodiscard]] Outline passthrough_outline(const Outline& outline, std::string reason);

}  // namespace message
