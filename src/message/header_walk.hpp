// The one walk over a message's header block that makes the header of every
// copy, for the reference copy and the plan alike.
//
// A copy's header starts with the program's own lines: "Return-Path:" when
// the run has a return path (bounces then go to the list, not to the
// author), "Envelope-To:" (the server delivers the file to this one
// recipient and ignores To:, Cc: and Bcc:), the marker (keeps the server
// rule from matching our own copy) and, with one-click unsubscribe, the
// List-Unsubscribe pair. They come first so that no line a lenient reader
// takes for the end of the header can hide them. Then the message's own
// fields: the first To: field addressed to the copy's one recipient, later
// To: fields left out, every Envelope-To: field left out, and the fields the
// program's lines replace left out (their names read generously:
// removable_field_name_of); every other line as it stands. A line that
// begins with a space or a tab continues the field before it and is never a
// field of its own; such lines before the first field are left out, so that
// no reader unfolds them into our lines. With a From rewrite, the Reply-To
// and X-Original-From lines follow the program's own, the first From field
// is the list's and the message's X-Original-From fields are left out.
//
// The lines the program writes end in LF when every line break of the
// header block (the one that ends its last line included) is a bare LF, in
// CR LF otherwise. A CR not followed by LF is written as a space, so no
// reader can take it for a line break.
//
// Failures: none; a header block that is not UTF-8 is walked all the same.
//
// Limits: none; a constant number of passes over the header block.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "message/relabel.hpp"

namespace message {

// A message's header block as the copies carry it.
struct HeaderBlock {
  // The block as the message has it, where fields are recognised. A CR that
  // ends it before an LF LF blank line is not part of it.
  std::string_view fields;
  // The same bytes, each CR that is not followed by LF written as a space:
  // what the copies carry.
  std::string_view written;
  // The line end of every line the program writes: "\n" or "\r\n".
  std::string_view line_end;
};

// The header block of `message` (split_message). `storage` holds `written`
// when the block has a bare CR; otherwise `written` is `fields`.
HeaderBlock read_header_block(std::string_view message, std::string& storage);

// The message's own List-Unsubscribe fields, for the one-click pair.
struct OneClickFields {
  // The mailto: URIs of every List-Unsubscribe field, in order, each once,
  // white space removed (carries_unsubscribe_uri, one_click.hpp); URIs
  // holding a control character or too long for any line of 998 characters
  // are left out.
  std::vector<std::string> uris;
  // The message's List-Unsubscribe and List-Unsubscribe-Post fields as the
  // copy would carry them, for a copy whose link does not fit on a line.
  std::string original;
  std::string_view line_end;
};

// Appends "List-Unsubscribe: <link>, <mailto-uri>..." folded between URIs so that no
// line passes 78 characters where a break can help, and
// "List-Unsubscribe-Post: List-Unsubscribe=One-Click"; when the link's line
// would pass 998 characters, the message's own fields instead.
void append_one_click_fields(std::string& out, std::string_view link, const OneClickFields& fields);

// Receives a copy's header in order.
class HeaderVisitor {
 public:
  // Bytes every copy carries: lines of HeaderBlock::written, the options'
  // return path and fixed text. A view may be empty.
  virtual void on_static(std::string_view bytes) = 0;
  // The recipient's address.
  virtual void on_recipient() = 0;
  // The one-click pair, made with the recipient's link.
  virtual void on_one_click(const OneClickFields& fields) = 0;
  // Bytes of HeaderBlock::written (or none) that a copy carries as they stand
  // or as `edited` (HeaderOptions::edits); as they stand unless overridden.
  virtual void on_variant(std::string_view original, std::string_view edited) {
    static_cast<void>(edited);
    on_static(original);
  }

 protected:
  ~HeaderVisitor() = default;
};

struct HeaderOptions {
  // "Return-Path: <...>" first, the message's own Return-Path fields left out.
  std::optional<std::string_view> return_path;
  // The List-Unsubscribe pair after the marker, the message's own
  // List-Unsubscribe and List-Unsubscribe-Post fields left out. The callers
  // ask for it only when one_click_gateway holds for the gateway.
  bool one_click = false;
  // The copies go out From the list address (from_rewrite.hpp): `inserted`
  // right after the program's own lines, `from_field` where the message's
  // first From field stood, the message's X-Original-From fields left out.
  struct RewrittenFrom {
    std::string_view from_field;
    std::string_view inserted;
  };
  std::optional<RewrittenFrom> from_rewrite;
  // Edits of the header block (relabel.hpp: offsets into
  // HeaderBlock::fields, sorted, kAfterLastField last) that the visitor gets
  // through on_variant; none falls inside a field the walk leaves out.
  std::span<const HeaderEdit> edits;
};

// The whole header of a copy, the blank line that ends it included.
void walk_copy_header(const HeaderBlock& block, const HeaderOptions& options,
                      HeaderVisitor& visitor);

}  // namespace message
