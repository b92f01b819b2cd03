// Fuzzes the copies the program really writes: the plan and its renderer,
// run as the per-recipient step runs them (one plan per message, one
// renderer for every recipient in turn), against the reference path
// (make_reference_copy) on the same input and recipients.
//
// Invariants, for each recipient in turn and for the first one once more at
// the end (a renderer carries nothing from one copy into the next):
// - the rendered pieces, joined, are the reference copy byte for byte;
// - the size the renderer reports, which the log line shows, is the length
//   of those pieces;
// - the plan's reason is the reference's reason, and the plan has footers
//   exactly when it is empty;
// - with footers, the plan's list identity is the one the reference made the
//   link for.
//
// Limits: kMaxInput bytes of input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/url.hpp"
#include "message/copy.hpp"
#include "message/plan.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::require;

// Planning and each rendering are linear in the message; 64 KiB holds pieces
// large enough to be handed out as they stand, and many parts.
constexpr std::size_t kMaxInput = 65536;

constexpr std::string_view kListHeaderLf = "Precedence: list\nList-ID: <q&a\"s.example.org>\n";

// Addresses whose footers differ in length, so that the encoded text after
// each footer falls on every side of the 57-byte group and the 76-column
// line, and that need HTML escaping, percent-encoding and bytes above 0x7F.
constexpr std::string_view kRecipients[] = {
    "ann@example.org",
    "o'neil \"x\" & <y>@ex\xC3\xA4mple.org",
    "b\xFF@x",
    "a-rather-long-local-part.with.dots+and-a-tag-that-goes-on-and-on@"
    "sub.domain.of.a.long.example.org",
    "",
};
constexpr std::size_t kCount = sizeof(kRecipients) / sizeof(kRecipients[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return -1;
  // First byte: bits 0-1 the recipient rendered first, bit 2 put list
  // headers in front, bit 3 run without a secret, bit 4 the list headers with
  // LF line ends, bit 5 a return path, bit 6 the one-click fields.
  const unsigned select = data[0];
  const std::size_t first = (select & 3) % kCount;
  const std::string_view secret = (select & 8) ? std::string_view() : fuzz_support::kSecret;
  std::string input;
  if (select & 4) input.append((select & 16) ? kListHeaderLf : fuzz_support::kListHeader);
  input.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fuzz_support::ExactBytes exact(input);
  const std::string_view msg = exact.view();

  message::CopySettings settings(secret, fuzz_support::kGateway);
  if (select & 32) settings.return_path = "list-report@example.org";
  settings.one_click_unsubscribe = (select & 64) != 0;
  const message::CopyPlan plan = message::plan_copies(msg, settings);
  require(plan.has_footer() == plan.reason().empty(), "footers exactly when there is no reason");
  message::CopyRenderer renderer(plan);
  for (std::size_t k = 0; k <= kCount; ++k) {
    const std::string_view recipient = kRecipients[(first + k) % kCount];
    std::string linked_list;
    bool linked = false;
    const message::ReferenceCopy want =
        message::make_reference_copy(msg, settings, recipient, [&](std::string_view list) {
          linked = true;
          linked_list = list;
          return link::build_unsub_url(fuzz_support::kGateway, secret, list, recipient);
        });

    std::string link;
    if (plan.has_footer()) {
      link = link::build_unsub_url(fuzz_support::kGateway, secret, plan.list_identity(), recipient);
    }
    std::string got;
    for (const std::string_view piece : renderer.render(recipient, link)) got.append(piece);

    require(plan.reason() == want.reason, "the plan's reason is the reference's");
    require(got == want.bytes, "the rendered copy is the reference copy byte for byte");
    require(renderer.size() == got.size(), "the reported size is the copy's length");
    if (plan.has_footer()) {
      require(linked && linked_list == plan.list_identity(), "the link names the plan's list");
    }
  }
  return 0;
}
