// The DKIM-Signature field; see signature.hpp.
#include "dkim/signature.hpp"

#include <array>
#include <cassert>
#include <charconv>
#include <string>

#include "dkim/body_hash.hpp"
#include "dkim/canon.hpp"
#include "message/base64.hpp"

namespace dkim {

namespace {

constexpr std::size_t kFoldColumn = 78;
constexpr std::string_view kFieldName = "DKIM-Signature:";

bool same_name(std::string_view field, std::string_view name) {
  if (field.size() <= name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = field[i];
    char b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  // The name may be followed by whitespace before its colon.
  std::string_view rest = field.substr(name.size());
  while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
  return !rest.empty() && rest[0] == ':';
}

std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Writes a field's tags, folding before a word that would pass the column.
class Folder {
 public:
  Folder(std::string& out, std::string_view eol) : out_(out), eol_(eol), column_(out.size()) {}

  // A word, after a space unless `glued`; a fold stands in for the space.
  void word(std::string_view w, bool glued = false) {
    const std::size_t need = w.size() + (glued ? 0 : 1);
    if (column_ + need > kFoldColumn && column_ > 1) {
      fold();
    } else if (!glued) {
      out_.push_back(' ');
      ++column_;
    }
    out_.append(w);
    column_ += w.size();
  }
  // Text that may break anywhere (base64), filling each line.
  void fill(std::string_view text) {
    while (!text.empty()) {
      if (column_ >= kFoldColumn) fold();
      const std::size_t n = std::min(text.size(), kFoldColumn - column_);
      out_.append(text.substr(0, n));
      column_ += n;
      text.remove_prefix(n);
    }
  }

 private:
  void fold() {
    out_.append(eol_);
    out_.push_back(' ');
    column_ = 1;
  }
  std::string& out_;
  std::string_view eol_;
  std::size_t column_;
};

}  // namespace

std::string base64_value(std::string_view bytes) {
  std::string lines = message::encode_base64(bytes);
  std::erase_if(lines, [](char c) { return c == '\r' || c == '\n'; });
  return lines;
}

std::vector<std::string_view> header_fields(std::string_view header) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < header.size()) {
    if (header[pos] == '\n' ||
        (header[pos] == '\r' && pos + 1 < header.size() && header[pos + 1] == '\n')) {
      break;  // the blank line: the body follows
    }
    std::size_t end = pos;
    // A field runs on over lines that begin with whitespace.
    for (;;) {
      const std::size_t lf = header.find('\n', end);
      end = lf == std::string_view::npos ? header.size() : lf + 1;
      if (end >= header.size() || (header[end] != ' ' && header[end] != '\t')) break;
    }
    fields.push_back(header.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

std::size_t body_offset(std::string_view message) {
  const std::vector<std::string_view> fields = header_fields(message);
  std::size_t at =
      fields.empty()
          ? 0
          : static_cast<std::size_t>(fields.back().data() + fields.back().size() - message.data());
  if (message.substr(at, 2) == "\r\n") {
    at += 2;
  } else if (message.substr(at, 1) == "\n") {
    at += 1;
  }
  return at;
}

base::Result<std::string> signature_field(const Signer& signer, std::string_view header,
                                          const platform::Sha256Digest& body_hash,
                                          std::uint64_t signing_time) {
  using R = base::Result<std::string>;
  assert(signer.key != nullptr && signer.key->is_loaded());
  const std::vector<std::string_view> fields = header_fields(header);
  const std::size_t lf = header.find('\n');
  const std::string_view eol = lf != std::string_view::npos && (lf == 0 || header[lf - 1] != '\r')
                                   ? std::string_view("\n")
                                   : std::string_view("\r\n");

  // The header hash takes the signed fields in h= order; the instances of a
  // name from the bottom up, and nothing for the extra (oversigning) entry.
  std::string canonical;
  std::vector<std::string> names;
  for (std::string_view name : kSignedFields) {
    std::vector<std::string_view> present;
    for (std::string_view f : fields) {
      if (same_name(f, name)) present.push_back(f);
    }
    if (present.empty()) continue;
    for (auto it = present.rbegin(); it != present.rend(); ++it) {
      append_relaxed_header(canonical, *it);
    }
    names.insert(names.end(), present.size() + 1, lowercase(name));
  }

  std::string field(kFieldName);
  field.reserve(1024);
  Folder folder(field, eol);
  const bool ed25519 = signer.key->algorithm() == platform::KeyAlgorithm::kEd25519;
  folder.word("v=1;");
  folder.word(ed25519 ? "a=ed25519-sha256;" : "a=rsa-sha256;");
  folder.word("c=relaxed/relaxed;");
  folder.word("d=" + std::string(signer.domain) + ";");
  folder.word("s=" + std::string(signer.selector) + ";");
  std::array<char, 24> digits{};
  const auto t = std::to_chars(digits.data(), digits.data() + digits.size(), signing_time);
  folder.word("t=" + std::string(digits.data(), t.ptr) + ";");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i] + (i + 1 < names.size() ? ":" : ";");
    folder.word(i == 0 ? "h=" + name : name, i != 0);
  }
  const std::string_view bh(reinterpret_cast<const char*>(body_hash.data()), body_hash.size());
  folder.word("bh=" + base64_value(bh) + ";");
  folder.word("b=");

  // The field itself, with b= empty and without its line end, ends the
  // header hash.
  append_relaxed_header(canonical, field);
  canonical.resize(canonical.size() - 2);
  platform::Sha256 sha;
  sha.update(canonical);
  auto digest = sha.finish();
  if (!digest) return R::failure(digest.reason());
  auto sig = signer.key->sign_digest(digest.value());
  if (!sig) return R::failure(sig.reason());
  folder.fill(base64_value(sig.value()));
  field.append(eol);
  return field;
}

base::Result<std::string> sign_message(const Signer& signer, std::string_view message,
                                       std::uint64_t signing_time) {
  const std::size_t start = body_offset(message);
  BodyHash hash;
  hash.update(message.substr(start));
  auto bh = hash.finish();
  if (!bh) return base::Result<std::string>::failure(bh.reason());
  return signature_field(signer, message.substr(0, start), bh.value(), signing_time);
}

}  // namespace dkim
