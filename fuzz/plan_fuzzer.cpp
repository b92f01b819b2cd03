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
//   link for;
// - both ask for the footer templates of that same list, and render them
//   (German or Russian text, in each part's charset) alike.
//
// Limits: kMaxInput bytes of input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/url.hpp"
#include "message/plan.hpp"
#include "message/template.hpp"
#include "testing/reference_copy.hpp"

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

// Templates whose text lies outside ASCII, so that each part's charset
// changes the footer's bytes: German (Latin-1 has every letter, Shift_JIS
// none) and Russian (windows-1251 and KOI8-R have every letter, Latin-1
// none). "{link}" lands once in an encoded line and once at a line start.
struct Templates {
  Templates(std::string_view text_form, std::string_view html_form)
      : text(text_form, message::TextKind::kPlain), html(html_form, message::TextKind::kHtml) {}
  message::FooterTemplate text, html;
};
const Templates& templates(bool russian) {
  static const Templates kGerman(
      "-- \r\nSie erhalten diese Nachricht, weil {recipient} die Liste {list} abonniert "
      "hat.\r\nAbbestellen: {link}\r\nGr\xC3\xBC\xC3\x9F"
      "e \xE2\x80\x94 \xE2\x82\xAC\r\n",
      "<p>F\xC3\xBCr <b>{recipient}</b> ({list}): <a href=\"{link}\">Abbestellen</a> "
      "\xC3\x84\xC3\x96\xC3\x9C</p>");
  static const Templates kRussian(
      "-- \n\xD0\x9E\xD1\x82\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD1\x82\xD1\x8C\xD1\x81\xD1\x8F "
      "\xD0\xBE\xD1\x82 {list}:\n{link}\n({recipient}) \xD0\x81\xD0\xB6\n",
      "<hr><p>\xD0\x9E\xD1\x82\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD1\x82\xD1\x8C\xD1\x81\xD1\x8F: "
      "<a href=\"{link}\">{list}</a> {recipient}</p>");
  return russian ? kRussian : kGerman;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return -1;
  // First byte: bits 0-1 the recipient rendered first, bit 2 put list
  // headers in front, bit 3 run without a secret, bit 4 the list headers with
  // LF line ends, bit 5 footers from templates, bit 6 the Russian ones
  // rather than the German, bit 7 no HTML template (the built-in one). The
  // last input byte: bit 0 a return path, bit 1 the one-click fields, bit 2
  // the copies From the list address.
  const unsigned select = data[0];
  const std::size_t first = (select & 3) % kCount;
  const std::string_view secret = (select & 8) ? std::string_view() : fuzz_support::kSecret;
  const Templates& chosen = templates((select & 64) != 0);
  message::FooterForms forms;
  if (select & 32) forms = {&chosen.text, (select & 128) ? nullptr : &chosen.html};
  std::string input;
  if (select & 4) input.append((select & 16) ? kListHeaderLf : fuzz_support::kListHeader);
  input.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fuzz_support::ExactBytes exact(input);
  const std::string_view msg = exact.view();

  std::string asked_plan;
  std::size_t plan_asks = 0;
  const bool return_path = size > 1 && (data[size - 1] & 1) != 0;
  const bool one_click = size > 1 && (data[size - 1] & 2) != 0;
  const bool rewrite_from = size > 1 && (data[size - 1] & 4) != 0;
  message::CopySettings plan_settings(secret, fuzz_support::kGateway);
  if (return_path) plan_settings.return_path = "list-report@example.org";
  plan_settings.one_click_unsubscribe = one_click;
  plan_settings.rewrite_from = rewrite_from;
  plan_settings.footers_for = [&](std::string_view list) {
    ++plan_asks;
    asked_plan = list;
    return forms;
  };
  const message::CopyPlan plan = message::plan_copies(msg, plan_settings);
  require(plan_asks <= 1, "the plan asks for the templates once at most");
  if (plan.has_footer()) {
    require(plan_asks == 1 && asked_plan == plan.list_identity(),
            "the plan's templates are those of its list");
  }
  require(plan.has_footer() == plan.reason().empty(), "footers exactly when there is no reason");
  message::CopyRenderer renderer(plan);
  for (std::size_t k = 0; k <= kCount; ++k) {
    const std::string_view recipient = kRecipients[(first + k) % kCount];
    std::string linked_list;
    bool linked = false;
    message::CopySettings settings(secret, fuzz_support::kGateway);
    if (return_path) settings.return_path = "list-report@example.org";
    settings.one_click_unsubscribe = one_click;
    settings.rewrite_from = rewrite_from;
    settings.footers_for = [&](std::string_view) { return forms; };
    const testing_support::ReferenceCopy want =
        testing_support::make_reference_copy(msg, settings, recipient, [&](std::string_view list) {
          linked = true;
          linked_list = list;
          return link::build_unsub_url(fuzz_support::kGateway, secret, list, recipient).value();
        });

    std::string link;
    if (plan.has_footer()) {
      link = link::build_unsub_url(fuzz_support::kGateway, secret, plan.list_identity(), recipient)
                 .value();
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
