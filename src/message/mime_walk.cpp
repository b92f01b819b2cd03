#include "message/mime_walk.hpp"

#include <optional>
#include <span>

#include "base/text.hpp"
#include "message/delimiter.hpp"
#include "message/reasons.hpp"

namespace message {

bool has_parameter(const ContentType& type, std::string_view name) {
  // The map is sorted, so the plain name and every "name*..." form follow
  // one another from the plain name on.
  for (auto it = type.params.lower_bound(std::string(name)); it != type.params.end(); ++it) {
    const std::string_view key = it->first;
    if (!key.starts_with(name)) break;
    if (key.size() == name.size() || key[name.size()] == '*') return true;
  }
  return false;
}

PartFacts read_part_facts(std::string_view header_text) {
  PartFacts facts;
  const std::optional<std::string> type = find_header(header_text, "Content-Type");
  facts.type = parse_content_type(type.value_or(""));
  facts.has_type = type.has_value();
  const std::optional<std::string> encoding = find_header(header_text, "Content-Transfer-Encoding");
  facts.encoding = encoding.has_value() ? base::ascii_fold(*encoding) : "7bit";
  // A footer appended to a file (.txt, .csv, .patch) corrupts it. Mail
  // programs name the file in the disposition's "filename" or the type's
  // "name", and show a part so named as a file even when it is "inline".
  const std::optional<std::string> disposition = find_header(header_text, "Content-Disposition");
  const ContentType disposition_parts = parse_content_type(disposition.value_or(""));
  facts.file = disposition_parts.media_type == "attachment" ||
               has_parameter(disposition_parts, "filename") || has_parameter(facts.type, "name");
  const auto charset = facts.type.params.find("charset");
  facts.charset = classify_charset(charset == facts.type.params.end() ? "" : charset->second);
  return facts;
}

bool is_signed(const ContentType& type) {
  return type.media_type.starts_with("multipart/signed");
}

namespace {

// ---- The footer policy: which parts take a footer, and in which form. ----

// Whether a body holds nothing but white space: the tail after a last
// delimiter that lacks its closing "--" is no text of its own.
bool only_white_space(std::string_view body) {
  return body.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Where a leaf is: the message's own body, a part of a multipart/digest
// (whose parts are messages unless they say otherwise) or a part of any
// other multipart.
enum class Place { kTop, kDigestPart, kPart };

// The form of the footer a part with these facts and this body takes as a
// text part, or none: a file takes none, whatever its type, and neither does
// text in a charset that ASCII bytes cannot be appended to. The message's own
// body is text/plain when it has no media type; a part without a
// Content-Type field is text/plain too (RFC 2046), except in a digest, where
// it is a message, and when its body is only white space.
std::optional<TextKind> footer_kind(const PartFacts& facts, std::string_view body, Place place) {
  if (facts.file || !takes_footer(facts.charset)) return std::nullopt;
  const std::string& media = facts.type.media_type;
  if (media.starts_with("text/plain")) return TextKind::kPlain;
  if (media.starts_with("text/html")) return TextKind::kHtml;
  if (place == Place::kTop && media.empty()) return TextKind::kPlain;
  if (place == Place::kPart && !facts.has_type && !only_white_space(body)) return TextKind::kPlain;
  return std::nullopt;
}

// Sets the charset `piece` (a text part with these facts) writes its footer
// in, and returns the edits of its header that a footer with bytes of 0x80
// or more needs: relabelling US-ASCII or charset-less plain text whose text
// is valid UTF-8 (else its footer gets "?"), character references for HTML
// in US-ASCII or without a charset, and 8bit for a 7bit part.
std::vector<HeaderEdit> footer_label(const PartFacts& facts, Place place, std::string_view fields,
                                     std::string_view block, BodyPiece& piece) {
  const auto charset = facts.type.params.find("charset");
  const std::string_view label =
      charset == facts.type.params.end() ? std::string_view() : std::string_view(charset->second);
  LabelChange change;
  constexpr PartCharset kAsciiOnly{CharsetClass::kOtherAsciiCompatible, 0};
  if (base::trim_ascii(label).empty() || is_us_ascii_label(label)) {
    if (piece.text_kind == TextKind::kPlain && base::is_valid_utf8(piece.text())) {
      change.relabel = true;
      piece.charset = {CharsetClass::kUtf8Compatible, 0};
    } else {
      piece.charset = kAsciiOnly;
    }
  }
  change.to_8bit = piece.codec == Codec::kNone && facts.encoding == "7bit";
  if (!change.relabel && !change.to_8bit) return {};
  change.mime_version = place == Place::kTop;
  const std::string_view line_end = header_line_end(place == Place::kTop ? fields : block);
  std::optional<std::vector<HeaderEdit>> edits = label_edits(fields, line_end, change);
  if (!edits.has_value()) {  // a charset that cannot be relabelled where it stands
    piece.charset = kAsciiOnly;
    if (!change.to_8bit) return {};
    change.relabel = false;
    edits = label_edits(fields, line_end, change);
  }
  return edits.value_or(std::vector<HeaderEdit>());
}

// Whether the parts of a multipart with these facts, whose body would lie at
// nesting level `level` (1 for the message's own body), are walked at all:
// attached and signed multiparts stay whole, and so does a level beyond the
// bound.
bool walks_into(const PartFacts& facts, std::size_t level) {
  return !facts.file && !is_signed(facts.type) && level <= kMaxMultipartDepth;
}

// One part of a multipart body as the walk left it: its pieces [first, end)
// and whether a footer went into any of them.
struct WalkedPart {
  std::size_t first;
  std::size_t end;
  bool takes_footer;
};

// Whether the parts of a multipart of this type are views of one message,
// each shown instead of the others, rather than parts shown one after the
// other.
bool parts_are_views(const ContentType& multipart) {
  return multipart.media_type.starts_with("multipart/alternative");
}

// Whether part `k` of a multipart keeps the footer it took, decided once every
// part of the multipart has been walked; `last` is the last part that took
// one. Each alternative is a view that the reader sees alone, so each keeps
// its footer. Parts of any other multipart are shown one after the other: a
// footer in each would stand in the middle of the message (before the photo
// of Apple Mail's mixed[html, image, html], three times in a digest), so only
// the last one keeps it and the footer ends the message as displayed.
bool keeps_footer(const ContentType& multipart, std::span<const WalkedPart> parts, std::size_t k,
                  std::size_t last) {
  return parts[k].takes_footer && (k == last || parts_are_views(multipart));
}

// ---- The walk. ----

// A part's header block and body: a part whose first line is empty has an
// empty header, and its body starts after that line.
MessageSplit split_part(std::string_view range) {
  if (range.starts_with("\n")) return {0, 1};
  if (range.starts_with("\r\n")) return {0, 2};
  return split_message(range);
}

class Walker {
 public:
  std::vector<BodyPiece> take() { return std::move(pieces_); }

  void add_static(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!pieces_.empty() && pieces_.back().kind == BodyPiece::Kind::kStatic) {
      std::string_view& last = pieces_.back().bytes;
      if (last.data() + last.size() == bytes.data()) {
        last = std::string_view(last.data(), last.size() + bytes.size());
        return;
      }
    }
    pieces_.push_back({.kind = BodyPiece::Kind::kStatic, .bytes = bytes});
  }

  // A leaf part's body, `block` being its header block and separator as
  // they stand (empty for the message's own body) and `fields` its header
  // fields; returns whether it takes a footer.
  bool leaf(const PartFacts& facts, std::string_view body, Place place, std::string_view fields,
            std::string_view block) {
    const std::optional<TextKind> kind = footer_kind(facts, body, place);
    if (!kind.has_value()) {
      add_static(block);
      add_static(body);
      return false;
    }
    BodyPiece piece{.kind = BodyPiece::Kind::kText,
                    .bytes = body,
                    .text_kind = *kind,
                    .codec = codec_for(facts.encoding),
                    .charset = facts.charset};
    if (piece.codec != Codec::kNone) {
      std::optional<std::string> decoded = decode_text(body, piece.codec);
      // A body that does not decode is copied as it came.
      if (!decoded.has_value()) {
        add_static(block);
        add_static(body);
        return false;
      }
      piece.decoded = std::move(*decoded);
      piece.encoded_line_end = encoded_line_end(body);
    }
    std::vector<HeaderEdit> edits = footer_label(facts, place, fields, block, piece);
    if (place == Place::kTop) {
      piece.edits = std::move(edits);
    } else if (!edits.empty()) {
      pieces_.push_back(
          {.kind = BodyPiece::Kind::kHeader,
           .bytes = block,
           .edits = place_part_edits(std::move(edits), fields.size(), header_line_end(block))});
    } else {
      add_static(block);
    }
    pieces_.push_back(std::move(piece));
    return true;
  }

  // One part inside a multipart body at nesting level `depth`: its header
  // fields, its header block with separator, and its body.
  bool part_body(const PartFacts& facts, std::string_view fields, std::string_view block,
                 std::string_view body, std::size_t depth, Place place) {
    if (!facts.type.media_type.starts_with("multipart/")) {
      return leaf(facts, body, place, fields, block);
    }
    add_static(block);
    const auto boundary = facts.type.params.find("boundary");
    if (boundary != facts.type.params.end() && walks_into(facts, depth + 1)) {
      return multipart(facts.type, body, boundary->second, depth + 1);
    }
    add_static(body);
    return false;
  }

  // The body of a multipart of `type` at nesting level `depth`; returns
  // whether a footer went into any of its parts.
  bool multipart(const ContentType& type, std::string_view body, std::string_view boundary,
                 std::size_t depth) {
    std::string delimiter;
    delimiter.reserve(boundary.size() + 2);
    delimiter.append("--");
    delimiter.append(boundary);
    const std::vector<std::size_t> offsets = find_delimiters(body, delimiter);
    if (offsets.empty()) {
      add_static(body);
      return false;
    }

    const Place place =
        type.media_type.starts_with("multipart/digest") ? Place::kDigestPart : Place::kPart;
    std::vector<WalkedPart> parts;
    add_static(body.substr(0, offsets[0]));  // preamble
    std::size_t mark = offsets[0];
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      const std::size_t after = offsets[k] + delimiter.size();
      if (body.substr(after, 2) == "--") {
        add_static(body.substr(mark));  // closing delimiter line and epilogue
        break;
      }
      const std::size_t range_end = k + 1 < offsets.size() ? offsets[k + 1] : body.size();
      const std::size_t lf = body.substr(0, range_end).find('\n', after);
      const std::size_t range_start = lf == std::string_view::npos ? range_end : lf + 1;
      add_static(body.substr(mark, range_start - mark));  // the delimiter line
      mark = range_end;

      const std::size_t first = pieces_.size();
      const std::string_view range = body.substr(range_start, range_end - range_start);
      const MessageSplit split = split_part(range);
      const std::string_view header = range.substr(0, split.header_end);
      bool takes = false;
      if (base::is_valid_utf8(header)) {
        takes = part_body(read_part_facts(header), header, range.substr(0, split.body_start),
                          range.substr(split.body_start), depth, place);
      } else {
        add_static(range);
      }
      parts.push_back({first, pieces_.size(), takes});
    }

    std::size_t last = parts.size();
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (parts[k].takes_footer) last = k;
    }
    bool placed = false;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (keeps_footer(type, parts, k, last)) {
        placed = placed || parts[k].takes_footer;
        continue;
      }
      for (std::size_t i = parts[k].first; i < parts[k].end; ++i) {
        pieces_[i].kind = BodyPiece::Kind::kStatic;
        pieces_[i].decoded.clear();
        pieces_[i].edits.clear();
      }
    }
    return placed;
  }

 private:
  std::vector<BodyPiece> pieces_;
};

}  // namespace

base::Result<std::vector<BodyPiece>> walk_body(std::string_view header_text,
                                               std::string_view body) {
  using R = base::Result<std::vector<BodyPiece>>;
  const PartFacts facts = read_part_facts(header_text);
  const std::string& media = facts.type.media_type;
  Walker walker;
  bool placed = false;
  if (media.empty() || media.starts_with("text/plain") || media.starts_with("text/html")) {
    placed = walker.leaf(facts, body, Place::kTop, header_text, {});
  } else if (media.starts_with("multipart/")) {
    const auto boundary = facts.type.params.find("boundary");
    if (boundary == facts.type.params.end()) return R::failure(std::string(kReasonNoBoundary));
    if (walks_into(facts, 1)) placed = walker.multipart(facts.type, body, boundary->second, 1);
  } else {
    std::string reason(kReasonUnsupportedMimePrefix);
    reason.append(media);
    return R::failure(std::move(reason));
  }
  // The copy would be the message's own body; the log must not claim a footer.
  if (!placed) return R::failure(std::string(kReasonNoFooterPlaced));
  return walker.take();
}

}  // namespace message
