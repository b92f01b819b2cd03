#include "message/copy.hpp"

#include <span>

#include "message/charset.hpp"
#include "message/classify.hpp"
#include "message/header_walk.hpp"
#include "message/one_click.hpp"
#include "message/raw.hpp"
#include "message/text_part.hpp"

namespace message {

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
      append_with_footer(piece.text(), piece.text_kind, piece.codec, written[i], out,
                         piece.encoded_line_end);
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

// inject_footer, with the edits of the message's own header that the copy
// makes put into `top_edits`.
base::Result<std::string> inject(std::string_view header_text, std::string_view body,
                                 std::string_view recipient, std::string_view list_identity,
                                 std::string_view link, const FooterForms& forms,
                                 std::vector<HeaderEdit>& top_edits) {
  auto walked = walk_body(header_text, body);
  if (!walked.ok()) return base::Result<std::string>::failure(walked.reason());
  std::string out;
  out.reserve(room_for(body));
  top_edits = emit_pieces(walked.value(), forms, recipient, list_identity, link, out);
  return out;
}

}  // namespace

base::Result<std::string> inject_footer(std::string_view header_text, std::string_view body,
                                        std::string_view recipient, std::string_view list_identity,
                                        std::string_view link, const FooterForms& forms) {
  std::vector<HeaderEdit> top_edits;
  return inject(header_text, body, recipient, list_identity, link, forms, top_edits);
}

std::string rewrite_multipart(std::string_view body, std::string_view boundary,
                              std::string_view media_type, std::string_view recipient,
                              std::string_view list_identity, std::string_view link) {
  std::string out;
  out.reserve(room_for(body));
  emit_pieces(walk_multipart_body(body, boundary, media_type), {}, recipient, list_identity, link,
              out);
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

ReferenceCopy make_reference_copy(
    std::string_view message, const CopySettings& settings, std::string_view recipient,
    const std::function<std::string(std::string_view list_identity)>& link_for) {
  const MessageSplit split = split_message(message);
  ReferenceCopy copy;
  std::string body;
  std::string link;
  std::vector<HeaderEdit> top_edits;
  auto classified = classify_message(message, settings.hmac_secret, settings.gateway_url,
                                     settings.hosted_domains);
  if (classified.ok()) {
    const Classified& c = classified.value();
    const FooterForms forms =
        settings.footers_for ? settings.footers_for(c.list_identity) : FooterForms{};
    link = link_for(c.list_identity);
    auto injected =
        inject(c.header_text, c.body, recipient, c.list_identity, link, forms, top_edits);
    if (injected.ok()) {
      body = std::move(injected.value());
    } else {
      copy.reason = injected.reason();
    }
  } else {
    copy.reason = classified.reason();
  }
  HeaderOptions options;
  options.return_path = settings.return_path;
  options.one_click = settings.one_click_unsubscribe && one_click_gateway(settings.gateway_url) &&
                      copy.reason.empty();
  if (copy.reason.empty()) options.edits = top_edits;
  copy.bytes = copy_header(message, recipient, options, link);
  if (copy.reason.empty()) {
    copy.bytes.append(body);
  } else {
    copy.bytes.append(message.substr(split.body_start));
  }
  return copy;
}

}  // namespace message
