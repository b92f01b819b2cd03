#include "message/plan.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "message/base64.hpp"
#include "message/classify.hpp"
#include "message/copy.hpp"
#include "message/delimiter.hpp"
#include "message/footer.hpp"
#include "message/quoted_printable.hpp"
#include "message/raw.hpp"
#include "message/reasons.hpp"

namespace message {

namespace {

// Base64 turns every 57 bytes into one full line of 76 characters and CR LF;
// after a whole number of them the encoder holds nothing back.
constexpr std::size_t kBase64LineBytes = 57;

constexpr std::string_view kMarkerTail = "\r\nX-Quill-Injected: 1\r\n\r\n";

}  // namespace

// Appends the plan's pieces in copy order.
class PlanBuilder {
 public:
  explicit PlanBuilder(CopyPlan& plan) : plan_(plan) {}

  void add_static(std::string_view bytes) {
    if (bytes.empty()) return;
    std::vector<CopyPlan::Item>& items = plan_.items_;
    if (!items.empty() && items.back().kind == CopyPlan::Item::Kind::kStatic) {
      std::string_view& last = items.back().bytes;
      // Neighbours in memory are one piece: the message's untouched
      // stretches stay whole however many parts they hold.
      if (last.data() + last.size() == bytes.data()) {
        last = std::string_view(last.data(), last.size() + bytes.size());
        return;
      }
    }
    items.push_back({CopyPlan::Item::Kind::kStatic, bytes, 0});
  }
  void add_recipient() { plan_.items_.push_back({CopyPlan::Item::Kind::kRecipient, {}, 0}); }
  void add_footer(const FooterSlot& slot) {
    plan_.items_.push_back({CopyPlan::Item::Kind::kFooter, {}, plan_.slots_.size()});
    plan_.slots_.push_back(slot);
  }
  // Keeps `bytes` for the plan's lifetime and returns a view of them.
  std::string_view keep(std::string bytes) {
    plan_.owned_.push_back(std::make_unique<const std::string>(std::move(bytes)));
    return *plan_.owned_.back();
  }
  // Appends every piece of `other`, whose views and kept bytes move along.
  void append(CopyPlan&& other) {
    for (const CopyPlan::Item& item : other.items_) {
      switch (item.kind) {
        case CopyPlan::Item::Kind::kStatic:
          add_static(item.bytes);
          break;
        case CopyPlan::Item::Kind::kRecipient:
          add_recipient();
          break;
        case CopyPlan::Item::Kind::kFooter:
          add_footer(other.slots_[item.slot]);
          break;
      }
    }
    for (auto& kept : other.owned_) plan_.owned_.push_back(std::move(kept));
  }
  void set_reason(std::string reason) { plan_.reason_ = std::move(reason); }
  void set_list_identity(std::string identity) { plan_.list_identity_ = std::move(identity); }

 private:
  CopyPlan& plan_;
};

namespace {

// finish_header and the lines assemble_copy adds, with the recipient's
// address left as a slot in each To: and Envelope-To: line.
void plan_header(std::string_view header_block, PlanBuilder& b) {
  const bool utf8 = base::is_valid_utf8(header_block);
  bool dropping = false;
  bool ends_with_lf = false;  // what finish_header's output ends with so far
  std::size_t kept_from = 0;  // start of the lines copied since the last slot
  std::size_t pos = 0;
  while (pos < header_block.size()) {
    const std::size_t lf = header_block.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? header_block.size() : lf + 1;
    const std::string_view line = header_block.substr(pos, end - pos);
    const std::size_t line_start = pos;
    pos = end;
    if (dropping && (line.front() == ' ' || line.front() == '\t')) {
      kept_from = end;
      continue;
    }
    dropping = false;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view raw_name = line.substr(0, colon);
      const std::string_view name = utf8 ? base::trim(raw_name) : base::trim_ascii(raw_name);
      const bool to = base::ascii_iequals(name, "to");
      if (to || base::ascii_iequals(name, "envelope-to")) {
        b.add_static(header_block.substr(kept_from, line_start - kept_from));
        if (to) {
          b.add_static("To: ");
          b.add_recipient();
          b.add_static("\r\n");
          ends_with_lf = true;
        }
        dropping = true;
        kept_from = end;
        continue;
      }
    }
    ends_with_lf = line.back() == '\n';
  }
  b.add_static(header_block.substr(kept_from));
  if (!ends_with_lf) b.add_static("\r\n");
  b.add_static("Envelope-To: ");
  b.add_recipient();
  b.add_static(kMarkerTail);
}

// Encodes `text`, which ends where the encoder holds nothing back.
std::string encode_whole(std::string_view text, FooterSlot::Codec codec) {
  if (codec == FooterSlot::Codec::kBase64) return encode_base64(text);
  return encode_quoted_printable(text);
}

// How much of the encoded form of `text` (a text that ends where the
// encoder holds nothing back) `original` already begins with, in stretches
// that each end where a fresh encoder would go on the same way: the bytes of
// `text` covered, and their encoded length. A part already in our layout is
// then planned as a view of its own bytes, without a copy.
struct SamePrefix {
  std::size_t text = 0;
  std::size_t encoded = 0;
};
SamePrefix same_prefix(std::string_view text, FooterSlot::Codec codec, std::string_view original) {
  constexpr std::size_t kStretch = 64 * kBase64LineBytes;
  SamePrefix same;
  std::string chunk;
  while (same.text < text.size()) {
    std::size_t end = text.size();
    if (codec == FooterSlot::Codec::kBase64) {
      end = std::min(text.size(), same.text + kStretch);
    } else {
      const std::size_t crlf = text.find("\r\n", same.text + kStretch);
      if (crlf != std::string_view::npos) end = crlf + 2;
    }
    chunk = encode_whole(text.substr(same.text, end - same.text), codec);
    if (original.substr(same.encoded, chunk.size()) != chunk) break;
    same.text = end;
    same.encoded += chunk.size();
  }
  return same;
}

// A base64 or quoted-printable text part whose decoded `text` takes the
// footer. `encoded` is the part's body as it came.
void plan_encoded_part(std::string_view text, TextKind kind, FooterSlot::Codec codec,
                       std::string_view encoded, PlanBuilder& b) {
  std::size_t place = text.size();  // where the footer goes in `text`
  std::string_view added_before;    // line feeds added ahead of the footer
  std::string_view added_after;     // the closing line feed after the text
  if (kind == TextKind::kPlain) {
    added_before = text.empty() || text.back() != '\n' ? "\n\n" : "\n";
  } else {
    const std::size_t close = find_last_body_close(text);
    if (close != std::string_view::npos) {
      place = close;
      if (text.back() != '\n') added_after = "\n";
    }
  }

  // The encoder's state at `cut` is that of a fresh encoder, so the text
  // before it is encoded once here and never again.
  std::size_t cut = 0;
  if (codec == FooterSlot::Codec::kBase64) {
    cut = place / kBase64LineBytes * kBase64LineBytes;
  } else {
    // Every CR LF of the text is a hard line break, after which a line
    // starts afresh.
    const std::size_t crlf = text.substr(0, place).rfind("\r\n");
    cut = crlf == std::string_view::npos ? 0 : crlf + 2;
  }
  const std::string_view head = text.substr(0, cut);
  const SamePrefix same = same_prefix(head, codec, encoded);
  b.add_static(encoded.substr(0, same.encoded));
  if (same.text < head.size()) b.add_static(b.keep(encode_whole(head.substr(same.text), codec)));

  std::string rest;
  rest.reserve(text.size() - cut + 2);
  rest.append(text.substr(cut, place - cut));
  rest.append(added_before);
  const std::size_t before_size = rest.size();
  rest.append(text.substr(place));
  rest.append(added_after);
  const std::string_view kept = b.keep(std::move(rest));
  b.add_footer({kind, codec, kept.substr(0, before_size), kept.substr(before_size), "\n"});
}

// A text part in any other transfer encoding: only the footer's lines are
// the recipient's; every byte around them is the message's own or a line end.
void plan_unencoded_part(std::string_view body, TextKind kind, PlanBuilder& b) {
  const std::string_view line_end = line_end_of(body);
  const FooterSlot slot{kind, FooterSlot::Codec::kNone, {}, {}, line_end};
  if (kind == TextKind::kPlain) {
    b.add_static(body);
    if (body.empty() || body.back() != '\n') b.add_static(line_end);
    b.add_static(line_end);
    b.add_footer(slot);
    return;
  }
  const std::size_t close = find_last_body_close(body);
  if (close == std::string_view::npos) {
    b.add_static(body);
    b.add_footer(slot);
    return;
  }
  b.add_static(body.substr(0, close));
  b.add_footer(slot);
  b.add_static(body.substr(close));
  if (body.back() != '\n') b.add_static(line_end);
}

// rewrite_text_part; returns whether the part takes a footer (a base64 body
// that does not decode is copied as it came).
bool plan_text_part(std::string_view body, TextKind kind, std::string_view encoding,
                    PlanBuilder& b) {
  if (encoding == "base64") {
    const std::optional<std::string> text = decode_base64(body);
    if (!text.has_value()) {
      b.add_static(body);
      return false;
    }
    plan_encoded_part(*text, kind, FooterSlot::Codec::kBase64, body, b);
    return true;
  }
  if (encoding == "quoted-printable") {
    plan_encoded_part(decode_quoted_printable(body), kind, FooterSlot::Codec::kQuotedPrintable,
                      body, b);
    return true;
  }
  plan_unencoded_part(body, kind, b);
  return true;
}

bool plan_multipart(std::string_view body, std::string_view boundary, std::size_t depth,
                    PlanBuilder& b);

// One part's body inside a multipart body, as rewrite_multipart treats it.
bool plan_part_body(const PartFacts& facts, std::string_view body, std::size_t depth,
                    PlanBuilder& b) {
  const std::string& media = facts.type.media_type;
  if (!facts.attachment) {
    if (media.starts_with("multipart/")) {
      const auto boundary = facts.type.params.find("boundary");
      if (boundary != facts.type.params.end() && !is_signed(facts.type) &&
          depth < kMaxMultipartDepth) {
        return plan_multipart(body, boundary->second, depth + 1, b);
      }
    } else if (media.starts_with("text/plain") || media.starts_with("text/html")) {
      const TextKind kind = media.starts_with("text/plain") ? TextKind::kPlain : TextKind::kHtml;
      return plan_text_part(body, kind, facts.encoding, b);
    }
  }
  b.add_static(body);
  return false;
}

// rewrite_multipart at nesting level `depth` (1 for the message's own body);
// returns whether any part took a footer.
bool plan_multipart(std::string_view body, std::string_view boundary, std::size_t depth,
                    PlanBuilder& b) {
  std::string delimiter;
  delimiter.reserve(boundary.size() + 2);
  delimiter.append("--");
  delimiter.append(boundary);
  const std::vector<std::size_t> offsets = find_delimiters(body, delimiter);
  if (offsets.empty()) {
    b.add_static(body);
    return false;
  }

  bool placed = false;
  b.add_static(body.substr(0, offsets[0]));  // preamble
  std::size_t mark = offsets[0];
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const std::size_t after = offsets[k] + delimiter.size();
    if (body.substr(after, 2) == "--") {
      b.add_static(body.substr(mark));  // closing delimiter line and epilogue
      return placed;
    }
    const std::size_t range_end = k + 1 < offsets.size() ? offsets[k + 1] : body.size();
    const std::size_t lf = body.substr(0, range_end).find('\n', after);
    const std::size_t range_start = lf == std::string_view::npos ? range_end : lf + 1;
    b.add_static(body.substr(mark, range_start - mark));  // the delimiter line
    mark = range_end;

    const std::string_view range = body.substr(range_start, range_end - range_start);
    const MessageSplit split = split_message(range);
    const std::string_view header = range.substr(0, split.header_end);
    if (!base::is_valid_utf8(header)) {
      b.add_static(range);
      continue;
    }
    b.add_static(range.substr(0, split.body_start));
    if (plan_part_body(read_part_facts(header), range.substr(split.body_start), depth, b)) {
      placed = true;
    }
  }
  return placed;
}

// inject_footer's dispatch: empty when a footer was placed, else the reason.
std::string plan_body(std::string_view header_text, std::string_view body, PlanBuilder& b) {
  const PartFacts facts = read_part_facts(header_text);
  const std::string& media = facts.type.media_type;
  bool placed = false;
  if (media.empty() || media.starts_with("text/plain") || media.starts_with("text/html")) {
    if (!facts.attachment) {
      const TextKind kind = media.starts_with("text/html") ? TextKind::kHtml : TextKind::kPlain;
      placed = plan_text_part(body, kind, facts.encoding, b);
    }
  } else if (media.starts_with("multipart/")) {
    const auto boundary = facts.type.params.find("boundary");
    if (boundary == facts.type.params.end()) return std::string(kReasonNoBoundary);
    if (!facts.attachment && !is_signed(facts.type)) {
      placed = plan_multipart(body, boundary->second, 1, b);
    }
  } else {
    std::string reason(kReasonUnsupportedMimePrefix);
    reason.append(media);
    return reason;
  }
  // A placed footer always lengthens the body; without one it would come
  // back unchanged.
  if (!placed) return std::string(kReasonNoFooterPlaced);
  return std::string();
}

}  // namespace

CopyPlan plan_copies(std::string_view message, std::string_view hmac_secret,
                     std::string_view gateway_url) {
  // The body first: only its outcome tells which body the copies get.
  CopyPlan body;
  PlanBuilder body_builder(body);
  std::string reason;
  std::string list_identity;
  auto classified = classify_message(message, hmac_secret, gateway_url);
  if (classified.ok()) {
    reason = plan_body(classified.value().header_text, classified.value().body, body_builder);
    list_identity = std::move(classified.value().list_identity);
  } else {
    reason = classified.reason();
  }

  CopyPlan plan;
  PlanBuilder b(plan);
  // The header block is the same with footer or without: classify_message
  // cuts it with split_message too.
  const MessageSplit split = split_message(message);
  plan_header(message.substr(0, split.header_end), b);
  if (reason.empty()) {
    b.append(std::move(body));
    b.set_list_identity(std::move(list_identity));
  } else {
    b.add_static(message.substr(split.body_start));
    b.set_reason(std::move(reason));
  }
  return plan;
}

CopyRenderer::CopyRenderer(const CopyPlan& plan) : plan_(plan) {
  std::size_t gathered = 0;
  for (const CopyPlan::Item& item : plan.items()) {
    if (item.bytes.size() < kReferenceAtLeast) gathered += item.bytes.size();
  }
  // Room for the small pieces and a few addresses; the footers grow it once,
  // on the first render, and it keeps its size for the recipients after.
  buf_.reserve(gathered + 1024);
  segments_.reserve(plan.items().size() + 1);
  pieces_.reserve(plan.items().size() + 1);
}

void CopyRenderer::render_slot(const FooterSlot& slot, std::string_view recipient,
                               std::string_view link) {
  std::string& footer = slot.kind == TextKind::kPlain ? text_footer_ : html_footer_;
  if (footer.empty()) {
    footer = slot.kind == TextKind::kPlain
                 ? render_text_footer(recipient, plan_.list_identity(), link)
                 : render_html_footer(recipient, plan_.list_identity(), link);
  }
  switch (slot.codec) {
    case FooterSlot::Codec::kNone:
      if (slot.line_end == "\n") {
        buf_.append(footer);
      } else {
        for (const char c : footer) {
          if (c == '\n') {
            buf_.append(slot.line_end);
          } else {
            buf_.push_back(c);
          }
        }
      }
      break;
    case FooterSlot::Codec::kBase64: {
      Base64Encoder encoder(buf_);
      encoder.feed(slot.before);
      encoder.feed(footer);
      encoder.feed(slot.after);
      encoder.finish();
      break;
    }
    case FooterSlot::Codec::kQuotedPrintable: {
      QpEncoder encoder(buf_);
      encoder.feed(slot.before);
      encoder.feed(footer);
      encoder.feed(slot.after);
      encoder.finish();
      break;
    }
  }
}

std::span<const std::string_view> CopyRenderer::render(std::string_view recipient,
                                                       std::string_view link) {
  buf_.clear();
  segments_.clear();
  text_footer_.clear();
  html_footer_.clear();
  // Bytes appended to buf_ since the last segment that is a view of its own.
  std::size_t open_from = 0;
  const auto close_gathered = [&] {
    if (buf_.size() > open_from) segments_.push_back({open_from, buf_.size() - open_from, {}});
    open_from = buf_.size();
  };
  for (const CopyPlan::Item& item : plan_.items()) {
    switch (item.kind) {
      case CopyPlan::Item::Kind::kStatic:
        if (item.bytes.size() >= kReferenceAtLeast) {
          close_gathered();
          segments_.push_back({0, item.bytes.size(), item.bytes});
        } else {
          buf_.append(item.bytes);
        }
        break;
      case CopyPlan::Item::Kind::kRecipient:
        buf_.append(recipient);
        break;
      case CopyPlan::Item::Kind::kFooter:
        render_slot(plan_.slots()[item.slot], recipient, link);
        break;
    }
  }
  close_gathered();

  // buf_ is complete now; its views stay valid until the next render().
  pieces_.clear();
  size_ = 0;
  for (const Segment& s : segments_) {
    pieces_.push_back(s.view.empty() ? std::string_view(buf_).substr(s.offset, s.size) : s.view);
    size_ += s.size;
  }
  return pieces_;
}

}  // namespace message
