// The one walk over a message's header block that makes the header of every
// copy, for the reference copy and the plan alike: the message's own fields,
// each To: field addressed to the copy's one recipient and every
// Envelope-To: field left out, then the fields the program adds (the
// Envelope-To: line that makes the server deliver the file to this one
// recipient and ignore To:, Cc: and Bcc:, and the marker line that keeps the
// server rule from matching our own copy) and the blank line that ends the
// header. Where the recipient's address goes is handed to the visitor, so the
// plan can leave a slot where the reference writes the address.
//
// Failures: none; a header block that is not UTF-8 is walked all the same
// (then only ASCII white space is trimmed from field names).
//
// Limits: none; one pass over the header block.
#pragma once

#include <string_view>

namespace message {

// Receives a copy's header in order.
class HeaderVisitor {
 public:
  // Bytes every copy carries: lines of the header block (views into it) and
  // fixed text (views of literals). A view may be empty.
  virtual void on_static(std::string_view bytes) = 0;
  // The recipient's address.
  virtual void on_recipient() = 0;

 protected:
  ~HeaderVisitor() = default;
};

// The message's own fields as every copy carries them: each To: field
// (continuation lines included) becomes "To: " recipient CR LF, each
// Envelope-To: field (continuation lines included) is left out, every other
// line is copied as it stands, and a CR LF follows when what was written does
// not end with a line end (an empty block gives just CR LF).
void walk_message_fields(std::string_view header_block, HeaderVisitor& visitor);

// The fields the program adds: "Envelope-To: " recipient CR LF, then the
// marker field and CR LF.
void walk_added_fields(HeaderVisitor& visitor);

// The whole header of a copy: the message's fields, the added fields, and the
// CR LF that ends the header.
void walk_copy_header(std::string_view header_block, HeaderVisitor& visitor);

}  // namespace message
