// The reference copy: the whole copy for one recipient, built the
// straightforward way from the MIME walk (mime_walk.hpp) and the header walk
// (header_walk.hpp), each footer rendered, written in its part's charset and
// given to the part by append_with_footer, from the same outline
// (message/outline.hpp) the plan is made from. The program writes its copies
// from the plan (plan.hpp); this path is the oracle the plan is tested and
// fuzzed against, and restates no policy of its own.
//
// Failures: inject_footer declines as walk_body does: a top-level media type
// that cannot take a footer (multipart without boundary, anything but text
// and multipart), and a body in which no text part took the footer. Inside a
// multipart body nothing is reported.
//
// Limits: those of the walks; everything is linear in the message.
//
// Not part of the program: the library qs_testing, linked by tests, fuzz
// targets and benchmarks. Namespace testing_support, since GoogleTest owns
// the name testing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "message/copy_settings.hpp"
#include "message/header_walk.hpp"
#include "message/mime_walk.hpp"
#include "message/outline.hpp"

namespace testing_support {

// The new body for a message whose header text (valid UTF-8) and body
// classify_message returned: the pieces of walk_body, each text part with the
// footer for its kind (from `forms`: a template or the built-in footer),
// written in the part's charset and in its transfer encoding. Declines with
// walk_body's reasons: kReasonNoBoundary, kReasonUnsupportedMimePrefix
// followed by the folded media type, kReasonNoFooterPlaced.
[[nodiscard]] base::Result<std::string> inject_footer(
    std::string_view header_text, std::string_view body, std::string_view recipient,
    std::string_view list_identity, std::string_view link, const message::FooterForms& forms = {});

// The multipart body whose boundary is `boundary`, as walk_body cuts the
// body of a message whose Content-Type is `media_type` with that boundary, with every text part
// that takes a footer rewritten with the built-in footers. A body without a delimiter comes back
// unchanged.
std::string rewrite_multipart(std::string_view body, std::string_view boundary,
                              std::string_view media_type, std::string_view recipient,
                              std::string_view list_identity, std::string_view link);

// The whole header of the copy of `message` for `recipient`
// (walk_copy_header), the blank line that ends it included; `link` goes into
// the one-click fields when the options ask for them.
std::string copy_header(std::string_view message, std::string_view recipient,
                        const message::HeaderOptions& options = {}, std::string_view link = {});

// One recipient's copy made the straightforward way, and the reason it has no
// footer (empty when it has them).
struct ReferenceCopy {
  std::string bytes;
  std::string reason;
};

// The copy of `message`, outlined as `outline`, for `recipient` with
// `link`: the copy's header, then the outline's pieces each text part with
// its footer; or, when the outline has a reason, the passthrough copy (the
// copy's header and the message's own body). With settings.rewrite_from,
// the header is walked from the header block apply_from_rewrite makes. This
// is the copy the plan must render byte for byte from the same outline.
[[nodiscard]] ReferenceCopy make_reference_copy(std::string_view message,
                                                const message::Outline& outline,
                                                const message::CopySettings& settings,
                                                std::string_view recipient, std::string_view link);

// The same for the outline of `message` under `settings`, with the link that
// `link_for` gives for the list identity (called only when the copy gets
// footers).
[[nodiscard]] ReferenceCopy make_reference_copy(
    std::string_view message, const message::CopySettings& settings, std::string_view recipient,
    const std::function<std::string(std::string_view list_identity)>& link_for);

}  // namespace testing_support
