#include "message/quoted_printable.hpp"

#include <algorithm>
#include <cstring>

#include "base/text.hpp"

namespace message {

namespace {

constexpr std::size_t kLineLength = 76;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Written as they stand: the tab and the printable characters but "=".
bool is_literal(unsigned char c) {
  return c == '\t' || (c >= 0x20 && c <= 0x7E && c != '=');
}

// Decodes one line, trailing blanks already removed; returns whether it ended
// in a soft line break.
bool decode_line(std::string_view line, std::string& out) {
  std::size_t i = 0;
  while (i < line.size()) {
    const void* hit = std::memchr(line.data() + i, '=', line.size() - i);
    const std::size_t eq =
        hit == nullptr ? line.size()
                       : static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    out.append(line.substr(i, eq - i));
    if (eq == line.size()) return false;
    const std::size_t rest = line.size() - eq - 1;
    if (rest == 0) return true;
    if (rest == 1) {
      out.append(line.substr(eq, 2));
      return false;
    }
    const int high = base::hex_digit_value(line[eq + 1]);
    const int low = base::hex_digit_value(line[eq + 2]);
    if (high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
    } else {
      out.append(line.substr(eq, 3));
    }
    i = eq + 3;
  }
  return false;
}

}  // namespace

std::string decode_quoted_printable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t pos = 0;
  bool first = true;
  bool soft = false;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (!first && !soft) out.append("\r\n");
    first = false;
    soft = decode_line(line, out);
    pos = end + 1;
  }
  if (!text.empty() && text.back() == '\n' && !soft) out.append("\r\n");
  return out;
}

void QpEncoder::put_piece(std::string_view piece, char blank) {
  if (line_length_ + piece.size() > kLineLength) {
    if (line_length_ == kLineLength) {
      // No room for the "=": the line's last piece moves to the next line.
      out_.insert(out_.size() - last_piece_length_, soft_break_);
      line_length_ = last_piece_length_;
      line_start_ = out_.size() - last_piece_length_;
    } else {
      out_.append(soft_break_);
      line_length_ = 0;
      line_start_ = out_.size();
    }
  }
  out_.append(piece);
  line_length_ += piece.size();
  last_piece_length_ = piece.size();
  last_blank_ = blank;
}

void QpEncoder::put_escape(unsigned char c) {
  const char escape[3] = {'=', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
  put_piece(std::string_view(escape, 3), 0);
}

void QpEncoder::hard_break() {
  // A blank at the end of a line would be lost by any decoder that strips
  // trailing white space; write it as an escape instead.
  if (last_blank_ != 0) {
    const char blank = last_blank_;
    out_.pop_back();
    --line_length_;
    put_escape(static_cast<unsigned char>(blank));
  }
  out_.append(soft_break_.substr(1));
  line_start_ = out_.size();
  line_length_ = 0;
  last_piece_length_ = 0;
  last_blank_ = 0;
}

void QpEncoder::put_byte(unsigned char c) {
  if (pending_cr_) {
    pending_cr_ = false;
    if (c == '\n') {
      hard_break();
      return;
    }
    put_escape('\r');
  } else if (pending_lf_) {
    pending_lf_ = false;
    put_escape('\n');
  }
  if (c == '\r') {
    pending_cr_ = true;
  } else if (c == '\n') {
    pending_lf_ = true;
  } else if (is_literal(c)) {
    const char literal = static_cast<char>(c);
    put_piece(std::string_view(&literal, 1), (c == ' ' || c == '\t') ? literal : 0);
  } else {
    put_escape(c);
  }
}

void QpEncoder::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // A run of literal characters that fits on the line is written as it
    // stands; put_byte settles everything else one byte at a time.
    if (!pending_cr_ && !pending_lf_ && line_length_ < kLineLength) {
      std::size_t run = 0;
      const std::size_t room = std::min(kLineLength - line_length_, bytes.size() - i);
      while (run < room && is_literal(static_cast<unsigned char>(bytes[i + run]))) ++run;
      if (run > 0) {
        out_.append(bytes.substr(i, run));
        line_length_ += run;
        last_piece_length_ = 1;
        const char last = bytes[i + run - 1];
        last_blank_ = (last == ' ' || last == '\t') ? last : 0;
        i += run;
        continue;
      }
    }
    put_byte(static_cast<unsigned char>(bytes[i++]));
  }
}

void QpEncoder::finish() {
  if (pending_cr_) put_escape('\r');
  if (pending_lf_) hard_break();
  pending_cr_ = false;
  pending_lf_ = false;
}

QpEncoder::QpEncoder(std::string& out, std::string_view line_end)
    : out_(out), soft_break_(line_end == "\n" ? "=\n" : "=\r\n"), line_start_(out.size()) {}

std::string encode_quoted_printable(std::string_view bytes, std::string_view line_end) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8 + 16);
  QpEncoder encoder(out, line_end);
  encoder.feed(bytes);
  encoder.finish();
  return out;
}

}  // namespace message
