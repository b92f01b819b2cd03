// The copies of one message, planned once per run: everything that does not
// depend on the recipient (the classification outcome, the list identity,
// the header around its To: and Envelope-To: lines, the parts that are
// copied unchanged and, for each text part, the encoded text before the
// footer's place, the footer templates of the list and the charset each
// footer is written in) is worked out once, so that each recipient costs
// only its address, its footers (each distinct form and charset rendered
// once) and the few encoded bytes around them.
//
// The plan is emitted from the same walks as the reference copy (the header
// walk and the MIME walk decide what goes where and which parts take a
// footer); what is its own is the cut of each encoded text part where the
// encoder starts afresh, the reuse of the part's own encoded bytes when they
// are already in our layout, the restart point the plan finds
// in a long quoted-printable line without one of its own, and the renderer. A copy built from the
// plan is byte for byte the copy the reference copy (testing/reference_copy.hpp) makes for the same
// recipient and link, and the plan's reason is the one it declines with.
//
// Failures: none of its own. A message that cannot or must not get a footer
// gives a plan with a reason, whose copies are the passthrough copies.
//
// Limits: those of the walks. Building the plan is linear in the message.
// Rendering one copy is linear in the number of pieces plus what each text
// part encodes per recipient: its footer, what precedes it since the encoder
// last started afresh (under 57 bytes of base64, the current line of
// quoted-printable) and, in HTML, the decoded text from the footer's place
// on.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "message/charset.hpp"
#include "message/copy_settings.hpp"
#include "message/header_walk.hpp"
#include "message/outline.hpp"
#include "message/template.hpp"
#include "message/text_part.hpp"

namespace message {

// One text part's footer place: what each recipient's rendering encodes.
struct FooterSlot {
  TextKind kind;
  Codec codec;
  // The footer this slot takes: an index into CopyPlan::forms(), one per
  // distinct form and charset.
  std::size_t form;
  // Decoded text encoded ahead of the footer: for base64 what follows the
  // last whole 57-byte group, for quoted-printable what follows the last
  // hard line break. Empty for kNone, whose text is a static piece.
  std::string_view before;
  // Decoded text encoded after the footer (from the footer's place on, with
  // the closing line feed when one is added). Empty for kNone.
  std::string_view after;
  // What each LF of the footer is written as: the line end of the (decoded)
  // text's last line break (line_end_of).
  std::string_view line_end;
  // Base64 and quoted-printable: the line end the encoder writes
  // (encoded_line_end of the part's body).
  std::string_view encoded_line_end;
};

// The recipient-independent form of every copy of one message. Not copyable:
// its pieces point into its own storage; moving keeps them valid.
class CopyPlan {
 public:
  // One piece of the copy in order: bytes the same for every recipient, the
  // recipient's address, a footer slot, the one-click fields, or header bytes
  // written as they stand or edited (relabel.hpp) as the footer of a slot
  // asks.
  struct Item {
    enum class Kind { kStatic, kRecipient, kFooter, kOneClick, kVariant };
    Kind kind;
    std::string_view bytes;  // kStatic; kVariant: as they stand
    std::size_t slot;        // kFooter, kVariant: index into slots()
    // kVariant: what `bytes` become when the slot's footer, as written, holds
    // a byte of 0x80 or more.
    std::string_view edited{};
  };

  // A footer as the copy carries it: its form, written in this charset
  // (never one of kNoFooter).
  struct FooterForm {
    TextKind kind;
    PartCharset charset;
  };

  CopyPlan() = default;
  CopyPlan(const CopyPlan&) = delete;
  CopyPlan& operator=(const CopyPlan&) = delete;
  CopyPlan(CopyPlan&&) = default;
  CopyPlan& operator=(CopyPlan&&) = default;

  // Empty when every copy gets its footers; otherwise the outline's reason, and every copy is the
  // passthrough copy (the copy's header and the message's own body).
  const std::string& reason() const { return reason_; }
  bool has_footer() const { return reason_.empty(); }
  // The list identity that the link and footers name; set when has_footer().
  const std::string& list_identity() const { return list_identity_; }

  std::span<const Item> items() const { return items_; }
  std::span<const FooterSlot> slots() const { return slots_; }
  // What the kOneClick item is made from.
  const OneClickFields& one_click() const { return one_click_; }
  // The distinct footers the slots take, each rendered once per recipient.
  std::span<const FooterForm> forms() const { return forms_; }
  // For each of forms(), the template it is rendered from (the list's own,
  // from CopySettings::footers_for, or the built-in one) with its text
  // already written in the form's charset.
  std::span<const FooterTemplate> footers() const { return footers_; }

 private:
  friend class PlanBuilder;

  std::string reason_;
  std::string list_identity_;
  std::vector<Item> items_;
  std::vector<FooterSlot> slots_;
  OneClickFields one_click_;
  std::vector<FooterForm> forms_;
  std::vector<FooterTemplate> footers_;
  // Encoded prefixes and decoded tails that the message does not hold as
  // they are. Each string lives on the heap, so moving the plan leaves the
  // views of items_ and slots_ valid.
  std::vector<std::unique_ptr<const std::string>> owned_;
};

// Plans the copies of `message`, outlined as `outline`, with the header
// options of `settings` (return path, one-click fields). The plan's views
// point into `message`, which must outlive it and stay unchanged; nothing
// points into the outline, which may go once the plan is made.
[[nodiscard]] CopyPlan plan_copies(std::string_view message, const Outline& outline,
                                   const CopySettings& settings);
// The same with the message outlined under `settings` (outline_message).
[[nodiscard]] CopyPlan plan_copies(std::string_view message, const CopySettings& settings);

// Renders one recipient's copy from a plan as pieces to be written in order,
// reusing one buffer across recipients.
class CopyRenderer {
 public:
  // `plan` must outlive the renderer.
  explicit CopyRenderer(const CopyPlan& plan);
  CopyRenderer(const CopyRenderer&) = delete;
  CopyRenderer& operator=(const CopyRenderer&) = delete;

  // The copy for `recipient` with the footers carrying `link` (unused when
  // the plan has a reason). The views point into the plan, the message,
  // `recipient` and this renderer, and are valid until the next render() or
  // the renderer's end. Static pieces of at least kReferenceAtLeast bytes are
  // handed out as they stand; everything smaller is gathered into the
  // renderer's buffer, so a copy has few pieces however the message is made.
  std::span<const std::string_view> render(std::string_view recipient, std::string_view link);

  // The length in bytes of the copy that the last render() returned.
  std::size_t size() const { return size_; }
  // The memory the renderer holds of its own: the buffer that the pieces of
  // the last render() not taken from the message or the plan point into.
  std::size_t held_bytes() const { return buf_.capacity(); }

  // Below this a static piece is cheaper copied than handed to the system
  // as a piece of its own.
  static constexpr std::size_t kReferenceAtLeast = 4096;

 private:
  // A stretch of the copy: bytes of buf_ (view empty) or a view of its own.
  struct Segment {
    std::size_t offset;
    std::size_t size;
    std::string_view view;
  };
  void render_footers(std::string_view recipient, std::string_view link);
  void render_slot(const FooterSlot& slot);

  const CopyPlan& plan_;
  std::string buf_;
  // This recipient's footer for each of plan_.forms(), in its charset.
  std::vector<std::string> footers_;
  std::vector<Segment> segments_;
  std::vector<std::string_view> pieces_;
  std::size_t size_ = 0;
};

}  // namespace message
