#include "message/plan.hpp"

#include <algorithm>
#include <optional>

#include "message/base64.hpp"
#include "message/from_rewrite.hpp"
#include "message/header_walk.hpp"
#include "message/mime_walk.hpp"
#include "message/quoted_printable.hpp"
#include "message/raw.hpp"

namespace message {

// Appends the plan's pieces in copy order; the header walk hands it the
// copy's header with the recipient's address as a slot.
class PlanBuilder final : public HeaderVisitor {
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
  // A footer slot; its form is the one for `charset`, shared with every
  // other slot of the same kind and charset.
  void add_footer(FooterSlot slot, PartCharset charset) {
    std::vector<CopyPlan::FooterForm>& forms = plan_.forms_;
    slot.form = 0;
    while (slot.form < forms.size() &&
           (forms[slot.form].kind != slot.kind || forms[slot.form].charset != charset)) {
      ++slot.form;
    }
    if (slot.form == forms.size()) forms.push_back({slot.kind, charset});
    plan_.items_.push_back({CopyPlan::Item::Kind::kFooter, {}, plan_.slots_.size()});
    plan_.slots_.push_back(slot);
  }
  // Keeps `bytes` for the plan's lifetime and returns a view of them.
  std::string_view keep(std::string bytes) {
    plan_.owned_.push_back(std::make_unique<const std::string>(std::move(bytes)));
    return *plan_.owned_.back();
  }
  void set_reason(std::string reason) { plan_.reason_ = std::move(reason); }
  void set_list_identity(std::string identity) { plan_.list_identity_ = std::move(identity); }
  // The footer of each form, from `templates` where the list has its own,
  // written in the form's charset once for all recipients.
  void prepare_footers(const FooterForms& templates) {
    for (const CopyPlan::FooterForm& form : plan_.forms_) {
      const FooterTemplate* own = form.kind == TextKind::kPlain ? templates.text : templates.html;
      const FooterTemplate& chosen = own != nullptr ? *own : builtin_footer_template(form.kind);
      plan_.footers_.push_back(chosen.in_charset(form.charset));
    }
  }

  void on_static(std::string_view bytes) override { add_static(bytes); }
  void on_recipient() override { add_recipient(); }
  // Header bytes for the footer slot added next: the message's own header
  // comes before every slot, a part's header just before its text's slot.
  void on_variant(std::string_view original, std::string_view edited) override {
    plan_.items_.push_back(
        {CopyPlan::Item::Kind::kVariant, original, plan_.slots_.size(), keep(std::string(edited))});
  }
  void on_one_click(const OneClickFields& fields) override {
    plan_.one_click_ = fields;
    plan_.items_.push_back({CopyPlan::Item::Kind::kOneClick, {}, 0});
  }

 private:
  CopyPlan& plan_;
};

namespace {

// Encodes `text`, which ends where the encoder holds nothing back, its lines
// ended by `line_end`.
std::string encode_whole(std::string_view text, Codec codec, std::string_view line_end) {
  if (codec == Codec::kBase64) return encode_base64(text, line_end);
  return encode_quoted_printable(text, line_end);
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
SamePrefix same_prefix(std::string_view text, Codec codec, std::string_view line_end,
                       std::string_view original) {
  constexpr std::size_t kStretch = 64 * kBase64LineBytes;
  SamePrefix same;
  std::string chunk;
  while (same.text < text.size()) {
    std::size_t end = text.size();
    if (codec == Codec::kBase64) {
      end = std::min(text.size(), same.text + kStretch);
    } else {
      const std::size_t crlf = text.find("\r\n", same.text + kStretch);
      if (crlf != std::string_view::npos) end = crlf + 2;
    }
    chunk = encode_whole(text.substr(same.text, end - same.text), codec, line_end);
    if (original.substr(same.encoded, chunk.size()) != chunk) break;
    same.text = end;
    same.encoded += chunk.size();
  }
  return same;
}

// For a quoted-printable text that has no restart point of its own within
// kMaxReencoded bytes before the footer (one long line, no soft line breaks
// at all): the text from `from` (a restart point) encoded by one encoder up
// to one of the soft line breaks it writes itself, close enough to the
// footer, and the text offset from which a fresh encoder writes exactly what
// that encoder goes on to write. A line the encoder begins holds whole
// pieces of the text; when nothing was held back before them, a fresh
// encoder fed the same bytes lays that line, and so every line after it, out
// the same way, which the check on the line's bytes confirms. Nothing when
// no such line begins before the footer.
struct OwnRestart {
  std::size_t text = 0;
  std::string encoded;  // the encoder's bytes for text[from, text)
};
std::optional<OwnRestart> qp_own_restart(std::string_view text, std::size_t from,
                                         std::size_t footer_at, std::string_view line_end) {
  if (footer_at - from <= kMaxReencoded) return std::nullopt;
  const std::size_t scan = footer_at - kMaxReencoded / 2;
  std::string out;
  out.reserve(footer_at - from + (footer_at - from) / 16 + 16);
  QpEncoder encoder(out, line_end);
  encoder.feed(text.substr(from, scan - from));
  constexpr std::size_t kBack = 8;  // a line's first pieces come from only a few bytes
  std::string line;
  std::size_t started = encoder.line_start();
  for (std::size_t i = scan; i < footer_at; ++i) {
    encoder.feed(text.substr(i, 1));
    if (encoder.line_start() == started || !encoder.holds_nothing()) continue;
    started = encoder.line_start();
    // The new line holds what the encoder still owed for the bytes before
    // some byte t, then the pieces of bytes t to i. Where it owed nothing, the
    // line is exactly what a fresh encoder writes for those bytes.
    const std::string_view written = std::string_view(out).substr(started);
    for (std::size_t back = 0; back <= kBack && i - back > from; ++back) {
      line.clear();
      QpEncoder fresh(line, line_end);
      fresh.feed(text.substr(i - back, back + 1));
      if (line != written) continue;
      out.resize(started);
      return OwnRestart{i - back, std::move(out)};
    }
  }
  return std::nullopt;
}

// A base64 or quoted-printable text part that takes the footer.
void plan_encoded_part(const BodyPiece& piece, PlanBuilder& b) {
  const std::string_view text = piece.text();
  const std::string_view encoded = piece.bytes;  // the part's body as it came
  const TextKind kind = piece.text_kind;
  const Codec codec = piece.codec;
  const std::string_view encoded_eol = piece.encoded_line_end;
  const std::string_view line_end = line_end_of(text);
  const FooterPlace at = footer_place(text, kind);

  // The encoder's state at `cut` is that of a fresh encoder (the restart
  // points base64.hpp and quoted_printable.hpp promise), so the text before
  // it is encoded once here and never again.
  std::size_t cut = 0;
  if (codec == Codec::kBase64) {
    cut = at.offset / kBase64LineBytes * kBase64LineBytes;
  } else {
    const std::size_t crlf = text.substr(0, at.offset).rfind("\r\n");
    cut = crlf == std::string_view::npos ? 0 : crlf + 2;
  }
  std::optional<QpRestart> restart;
  if (codec == Codec::kQuotedPrintable) restart = qp_restart(encoded, cut, at);
  if (restart) {
    // The part's own bytes up to its soft line break: no copy, and only the
    // text after it is encoded for each recipient.
    b.add_static(encoded.substr(0, restart->encoded));
    cut = restart->text;
  } else {
    const std::string_view head = text.substr(0, cut);
    const SamePrefix same = same_prefix(head, codec, encoded_eol, encoded);
    b.add_static(encoded.substr(0, same.encoded));
    if (same.text < head.size()) {
      b.add_static(b.keep(encode_whole(head.substr(same.text), codec, encoded_eol)));
    }
    // Without a soft line break of its own near the footer, the text up to
    // one the encoder writes is encoded once here; the copies' bytes are
    // those of encoding the text whole.
    std::optional<OwnRestart> own;
    if (codec == Codec::kQuotedPrintable) own = qp_own_restart(text, cut, at.offset, encoded_eol);
    if (own) {
      b.add_static(b.keep(std::move(own->encoded)));
      cut = own->text;
    }
  }

  // The decoded text around the footer, with the line breaks placed around it.
  std::string rest;
  rest.reserve(text.size() - cut + 2 * at.breaks_before + 2);
  rest.append(text.substr(cut, at.offset - cut));
  for (std::size_t k = 0; k < at.breaks_before; ++k) rest.append(line_end);
  const std::size_t before_size = rest.size();
  rest.append(text.substr(at.offset));
  if (at.break_after) rest.append(line_end);
  const std::string_view kept = b.keep(std::move(rest));
  b.add_footer({kind, codec, 0, kept.substr(0, before_size), kept.substr(before_size), line_end,
                encoded_eol},
               piece.charset);
}

// A text part in any other transfer encoding: only the footer's lines are
// the recipient's; every byte around them is the message's own or a line end.
void plan_unencoded_part(const BodyPiece& piece, PlanBuilder& b) {
  const std::string_view body = piece.bytes;
  const std::string_view line_end = line_end_of(body);
  const FooterPlace at = footer_place(body, piece.text_kind);
  b.add_static(body.substr(0, at.offset));
  for (std::size_t k = 0; k < at.breaks_before; ++k) b.add_static(line_end);
  b.add_footer({piece.text_kind, Codec::kNone, 0, {}, {}, line_end, {}}, piece.charset);
  b.add_static(body.substr(at.offset));
  if (at.break_after) b.add_static(line_end);
}

}  // namespace

CopyPlan plan_copies(std::string_view message, const Outline& outline,
                     const CopySettings& settings) {
  CopyPlan plan;
  PlanBuilder b(plan);
  std::string storage;
  HeaderBlock block = read_header_block(message, storage);
  if (!storage.empty()) block.written = b.keep(std::move(storage));
  HeaderOptions options;
  if (settings.return_path.has_value()) {
    options.return_path = b.keep(std::string(*settings.return_path));
  }
  // Whether the body takes a footer decides the one-click fields of the
  // header.
  options.one_click =
      settings.one_click_unsubscribe && settings.https_links && outline.takes_footer();
  if (outline.takes_footer() && !outline.pieces.empty() &&
      outline.pieces.front().kind == BodyPiece::Kind::kText) {
    options.edits = outline.pieces.front().edits;  // the message's own body is the text
  }
  if (settings.rewrite_from && !outline.list_identity.empty()) {
    FromRewrite rewrite = plan_from_rewrite(block, outline.list_identity);
    options.from_rewrite = HeaderOptions::RewrittenFrom{b.keep(std::move(rewrite.from_field)),
                                                        b.keep(std::move(rewrite.inserted))};
  }
  walk_copy_header(block, options, b);

  const MessageSplit split = split_message(message);
  if (!outline.takes_footer()) {
    b.add_static(message.substr(split.body_start));
    b.set_reason(outline.reason);
    return plan;
  }
  for (const BodyPiece& piece : outline.pieces) {
    if (piece.kind == BodyPiece::Kind::kStatic) {
      b.add_static(piece.bytes);
    } else if (piece.kind == BodyPiece::Kind::kHeader) {
      b.on_variant(piece.bytes, apply_edits(piece.bytes, piece.edits));
    } else if (piece.codec == Codec::kNone) {
      plan_unencoded_part(piece, b);
    } else {
      plan_encoded_part(piece, b);
    }
  }
  b.prepare_footers(outline.templates);
  b.set_list_identity(outline.list_identity);
  return plan;
}

CopyPlan plan_copies(std::string_view message, const CopySettings& settings) {
  return plan_copies(message, outline_message(message, settings), settings);
}

namespace {

// Calls `put` with the footer's lines, each LF written as `line_end`.
template <class Put>
void put_footer_lines(std::string_view footer, std::string_view line_end, Put&& put) {
  for (std::size_t pos = 0; pos < footer.size();) {
    const std::size_t lf = std::min(footer.find('\n', pos), footer.size());
    put(footer.substr(pos, lf - pos));
    if (lf == footer.size()) break;
    put(line_end);
    pos = lf + 1;
  }
}

// Encodes one encoded part's text around the footer, from the cut on.
template <class Encoder>
void encode_slot(const FooterSlot& slot, std::string_view footer, std::string& out) {
  Encoder encoder(out, slot.encoded_line_end);
  encoder.feed(slot.before);
  put_footer_lines(footer, slot.line_end, [&](std::string_view bytes) { encoder.feed(bytes); });
  encoder.feed(slot.after);
  encoder.finish();
}

}  // namespace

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
  footers_.resize(plan.footers().size());
}

void CopyRenderer::render_footers(std::string_view recipient, std::string_view link) {
  const std::span<const FooterTemplate> footers = plan_.footers();
  for (std::size_t i = 0; i < footers.size(); ++i) {
    footers_[i].clear();
    footers[i].render(footers_[i], recipient, plan_.list_identity(), link);
  }
}

void CopyRenderer::render_slot(const FooterSlot& slot) {
  const std::string_view footer = footers_[slot.form];
  switch (slot.codec) {
    case Codec::kNone:
      // Line by line, each LF written as the part's own line end.
      put_footer_lines(footer, slot.line_end, [&](std::string_view bytes) { buf_.append(bytes); });
      break;
    case Codec::kBase64:
      encode_slot<Base64Encoder>(slot, footer, buf_);
      break;
    case Codec::kQuotedPrintable:
      encode_slot<QpEncoder>(slot, footer, buf_);
      break;
  }
}

std::span<const std::string_view> CopyRenderer::render(std::string_view recipient,
                                                       std::string_view link) {
  buf_.clear();
  segments_.clear();
  render_footers(recipient, link);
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
        render_slot(plan_.slots()[item.slot]);
        break;
      case CopyPlan::Item::Kind::kOneClick:
        append_one_click_fields(buf_, link, plan_.one_click());
        break;
      case CopyPlan::Item::Kind::kVariant:
        buf_.append(is_ascii(footers_[plan_.slots()[item.slot].form]) ? item.bytes : item.edited);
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
