#include "testing/reference_copy.hpp"

#include <span>

#include "message/charset.hpp"
#include "message/from_rewrite.hpp"
#include "message/header_walk.hpp"
#include "message/outline.hpp"
#include "message/raw.hpp"
#include "message/text_part.hpp"

namespace testing_support {

using namespace message;

namespace {

// Appends the pieces, each text part with its footer in its charset; a
// part's header edits are made when its footer holds a byte of 0x80 or
// more. Returns the edits of the message's own header that are to be made.
std::vector<HeaderEdit> emit_pieces(std::span<const BodyPiece> pieces, const FooterForms& forms,
                                    std::string_view recipient, std::string_view list_identity,
                                    std::string_view link, std::string& out) {
  std::vector<HeaderEdit> top_edits;
  std::vector<std::string> written(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const BodyPiece& piece = pieces[i];
    if (piece.kind != BodyPiece::Kind::kText) continue;
    std::string footer;
    append_footer(footer, piece.text_kind, forms, recipient, list_identity, link);
    written[i] = footer_in_charset(footer, piece.text_kind, piece.charset);
    if (!is_ascii(written[i])) top_edits = piece.edits;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const BodyPiece& piece = pieces[i];
    if (piece.kind == BodyPiece::Kind::kStatic) {
      out.append(piece.bytes);
    } else if (piece.kind == BodyPiece::Kind::kHeader) {
      const bool edit = i + 1 < pieces.size() && !is_ascii(written[i + 1]);
      out.append(edit ? apply_edits(piece.bytes, piece.edits) : std::string(piece.bytes));
    } else {
      append_body_with_footer(piece.bytes, piece.text(), piece.text_kind, piece.codec, written[i],
                              out);
    }
  }
  return top_edits;
}

std::size_t room_for(std::string_view body) {
  return body.size() + body.size() / 8 + 4096;
}

// Writes the header walk's pieces, the recipient's address and link in
// their places.
class HeaderWriter final : public HeaderVisitor {
 public:
  HeaderWriter(std::string_view recipient, std::string_view link, std::string& out)
      : recipient_(recipient), link_(link), out_(out) {}
  void on_static(std::string_view bytes) override { out_.append(bytes); }
  void on_recipient() override { out_.append(recipient_); }
  void on_one_click(const OneClickFields& fields) override {
    append_one_click_fields(out_, link_, fields);
  }
  void on_variant(std::string_view, std::string_view edited) override { out_.append(edited); }

 private:
  std::string_view recipient_;
  std::string_view link_;
  std::string& out_;
};

}  // namespace

base::Result<std::string> inject_footer(std::string_view header_text, std::string_view body,
                                        std::string_view recipient, std::string_view list_identity,
                                        std::string_view link, const FooterForms& forms) {
  auto walked = walk_body(header_text, body);
  if (!walked.ok()) return base::Result<std::string>::failure(walked.reason());
  std::string out;
  out.reserve(room_for(body));
  emit_pieces(walked.value(), forms, recipient, list_identity, link, out);
  return out;
}

std::string rewrite_multipart(std::string_view body, std::string_view boundary,
                              std::string_view media_type, std::string_view recipient,
                              std::string_view list_identity, std::string_view link) {
  std::string out;
  out.reserve(room_for(body));
  // The body as that of a message whose header names the multipart; the walk
  // declines only when no part takes a footer, and the body then stays as
  // it came.
  std::string header = "Content-Type: ";
  header.append(media_type);
  header.append("; boundary=\"");
  for (const char c : boundary) {
    if (c == '"' || c == '\\') header.push_back('\\');
    header.push_back(c);
  }
  header.push_back('"');
  auto walked = walk_body(header, body);
  if (!walked.ok()) return std::string(body);
  emit_pieces(walked.value(), {}, recipient, list_identity, link, out);
  return out;
}

std::string copy_header(std::string_view message, std::string_view recipient,
                        const HeaderOptions& options, std::string_view link) {
  std::string storage;
  const HeaderBlock block = read_header_block(message, storage);
  std::string out;
  out.reserve(block.fields.size() + 2 * recipient.size() + 128);
  HeaderWriter writer(recipient, link, out);
  walk_copy_header(block, options, writer);
  return out;
}

ReferenceCopy make_reference_copy(std::string_view message, const Outline& outline,
                                  const CopySettings& settings, std::string_view recipient,
                                  std::string_view link) {
  const MessageSplit split = split_message(message);
  ReferenceCopy copy;
  copy.reason = outline.reason;
  std::string body;
  std::vector<HeaderEdit> top_edits;
  if (outline.takes_footer()) {
    body.reserve(room_for(message.substr(split.body_start)));
    top_edits = emit_pieces(outline.pieces, outline.templates, recipient, outline.list_identity,
                            link, body);
  }
  HeaderOptions options;
  options.return_path = settings.return_path;
  options.one_click =
      settings.one_click_unsubscribe && settings.https_links && outline.takes_footer();
  if (outline.takes_footer()) options.edits = top_edits;
  // A From rewrite made the plain way: the message with its header block
  // rewritten, walked as if it were the message's own. The block's fields
  // as the message has them (the walk turns a bare CR into a space itself,
  // and a line that starts with one is a field, not a continuation), the
  // part edits inside it made first, continuation lines that follow no field
  // left out (the inserted lines come first and must not take them), and
  // the rest of the message after the block as it stands.
  std::string rewritten;
  std::string_view header_of = message;
  std::vector<HeaderEdit> after_last;
  if (settings.rewrite_from && !outline.list_identity.empty()) {
    std::string storage;
    const HeaderBlock block = read_header_block(message, storage);
    std::vector<HeaderEdit> inside;
    for (const HeaderEdit& edit : options.edits) {
      (edit.offset == kAfterLastField ? after_last : inside).push_back(edit);
    }
    const std::string edited = apply_edits(block.fields, inside);
    std::size_t first_field = 0;
    for_each_line(edited, [&](std::size_t start, std::size_t end) {
      if (first_field == start && is_continuation_line(edited.substr(start, end - start))) {
        first_field = end;
      }
    });
    const std::string_view text = std::string_view(edited).substr(first_field);
    rewritten =
        apply_from_rewrite(text, plan_from_rewrite(text, block.line_end, outline.list_identity));
    rewritten.append(message.substr(block.fields.size()));
    header_of = rewritten;
    options.edits = after_last;
  }
  copy.bytes = copy_header(header_of, recipient, options, outline.takes_footer() ? link : "");
  if (outline.takes_footer()) {
    copy.bytes.append(body);
  } else {
    copy.bytes.append(message.substr(split.body_start));
  }
  return copy;
}

ReferenceCopy make_reference_copy(
    std::string_view message, const CopySettings& settings, std::string_view recipient,
    const std::function<std::string(std::string_view list_identity)>& link_for) {
  const Outline outline = outline_message(message, settings);
  const std::string link = outline.takes_footer() ? link_for(outline.list_identity) : "";
  return make_reference_copy(message, outline, settings, recipient, link);
}

}  // namespace testing_support
