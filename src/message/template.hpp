// Footer templates: the list owner's own footer text, read from a file once
// per run and rendered for every recipient. The placeholders "{recipient}",
// "{list}" and "{link}" take the values the built-in footers name; in an
// HTML template each value passes through html_escape first. Any other
// brace text is kept as written.
//
// A template ends its lines as the built-in footers do: CR LF in the file
// reads as LF, the rendered footer ends with exactly one LF (missing ones
// added, surplus empty lines at the end dropped), and a UTF-8 signature
// (byte-order mark) at the start of the file is dropped, since it would
// otherwise show as a stray character in the footer of every copy.
//
// Failures: none. The caller checks that the file is UTF-8 (config/
// templates.hpp); bytes are taken as they are.
//
// Limits: none needed; preparing and rendering are each one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "message/charset.hpp"
#include "message/text_part.hpp"

namespace message {

class FooterTemplate {
 public:
  // Prepares the text of a template file for the footer form `kind`.
  FooterTemplate(std::string_view text, TextKind kind);

  TextKind kind() const { return kind_; }
  // The template after line-end treatment, placeholders still in it.
  const std::string& text() const { return text_; }
  // Whether the template places the unsubscribe link anywhere.
  bool has_link() const;

  // Appends the footer for one recipient: the text with each placeholder
  // replaced by its value (html_escape'd in an HTML template). A template
  // made by in_charset() writes it in that charset.
  void render(std::string& out, std::string_view recipient, std::string_view list_identity,
              std::string_view link) const;
  std::string render(std::string_view recipient, std::string_view list_identity,
                     std::string_view link) const;

  // This template for parts in `charset` (never of kNoFooter): its text
  // written in the charset once, so that render() has only the values of
  // each recipient left to write in it. render() then gives
  // footer_in_charset(render() of this template, kind(), charset) byte for
  // byte: the placeholders are ASCII, so no character is cut between text
  // and value.
  FooterTemplate in_charset(PartCharset charset) const;

 private:
  // The values in the order render() takes them; kEnd is none.
  enum class Slot : std::uint8_t { kRecipient, kList, kLink, kEnd };
  // A run of the text as it stands, then the value of `slot` (nothing for
  // kEnd, which only the last piece has).
  struct Piece {
    std::size_t begin;
    std::size_t size;
    Slot slot;
  };

  FooterTemplate() = default;

  TextKind kind_ = TextKind::kPlain;
  PartCharset charset_{};  // what text_ is written in; values are written so
  std::string text_;
  std::vector<Piece> pieces_;
};

// The built-in footers (render_text_footer, render_html_footer) as
// templates of the same bytes.
const FooterTemplate& builtin_footer_template(TextKind kind);

// The footers of one list: the template for each form, or null where the
// built-in footer of that form is used. The templates belong to the caller.
struct FooterForms {
  const FooterTemplate* text = nullptr;
  const FooterTemplate* html = nullptr;
};

// Appends the footer of `kind` for one recipient, as UTF-8 with LF line
// ends: the template of that form when `forms` has one, else the built-in
// footer (footer.hpp).
void append_footer(std::string& out, TextKind kind, const FooterForms& forms,
                   std::string_view recipient, std::string_view list_identity,
                   std::string_view link);

}  // namespace message
