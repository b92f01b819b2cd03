// Quoted-printable: a tolerant decoder and an encoder with a fixed layout.
//
// Decoding never fails and keeps every byte it is given: a raw 8-bit or
// control byte in a badly labelled part is kept as it stands (the encoder
// then writes it as "=XX") rather than deleting letters from the reader's
// text. Malformed "=" sequences are kept as their characters.
//
// The encoder writes a hard line break for every CR LF of the text and for
// the line feed that ends it, "=0D"/"=0A" for any other CR or LF, and breaks
// lines softly so that no line, its "=" included, is longer than 76
// characters. Its line breaks, hard and soft, are CR LF, or LF for a part of
// LF-only mail.
//
// Limits: none; both are one pass. The encoder can be fed in pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace message {

// Decodes `text`: lines are cut at each LF and lose their trailing spaces,
// tabs and CRs; "=XX" (either case) becomes its byte; "=" at a line's end
// joins it to the next line; "=" with one character before the line's end
// stays as those two, "=" with two characters that are not both hex digits
// stays as those three. Decoded lines are joined by CR LF, and one more CR LF
// ends the result when `text` ends with LF after a line without soft break.
std::string decode_quoted_printable(std::string_view text);

// Appends the quoted-printable form of everything fed to `out`, which the
// caller owns and must keep alive until finish(). Layout: a literal blank
// (space or tab) that would end a line before a hard break is written
// "=20"/"=09" instead; a piece (a literal or a three-character escape) that
// does not fit in 76 characters goes to a new line after "=" CR LF, and when
// the line is already full the soft break goes before its last piece.
//
// Restart points, part of the contract: right after a CR LF of the text (a
// hard line break) the encoder starts a fresh line and holds nothing back,
// so what it writes for the bytes that follow is what a fresh encoder writes
// for them. Hence, with encode standing for encode_quoted_printable, for
// every `a` that ends with CR LF encode(a + b) is encode(a) + encode(b). The
// copy plan relies on this to encode the text ahead of a footer once per run
// instead of once per recipient. A bare LF or CR is no restart point: whether
// it is "=0A"/"=0D" or the closing hard break depends on what follows.
class QpEncoder {
 public:
  // `line_end` ("\r\n" or "\n"; anything else reads as "\r\n") ends every
  // line the encoder writes.
  explicit QpEncoder(std::string& out, std::string_view line_end = "\r\n");
  QpEncoder(const QpEncoder&) = delete;
  QpEncoder& operator=(const QpEncoder&) = delete;

  void feed(std::string_view bytes);
  // Settles a CR or LF left at the end: the text's final LF becomes a hard
  // break. Call once; feed() is not allowed afterwards.
  void finish();

  // Where in `out` the line being written began: right after the last line
  // break written, or where the encoder began writing.
  std::size_t line_start() const { return line_start_; }
  // Whether everything fed so far is written (no CR or LF held back).
  bool holds_nothing() const { return !pending_cr_ && !pending_lf_; }

 private:
  void put_byte(unsigned char c);
  void put_escape(unsigned char c);
  void put_piece(std::string_view piece, char blank);
  void hard_break();

  std::string& out_;
  std::string_view soft_break_;  // "=" and the line end
  std::size_t line_start_ = 0;
  std::size_t line_length_ = 0;
  std::size_t last_piece_length_ = 0;
  char last_blank_ = 0;  // the last piece when it is a literal space or tab
  bool pending_cr_ = false;
  bool pending_lf_ = false;  // a bare LF: "=0A" unless it ends the text
};

// The quoted-printable form of `bytes`, as QpEncoder writes it.
std::string encode_quoted_printable(std::string_view bytes, std::string_view line_end = "\r\n");

}  // namespace message
