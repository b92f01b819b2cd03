// Checking our own signature; see verify.hpp.
#include "dkim/verify.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dkim/body_hash.hpp"
#include "dkim/canon.hpp"
#include "dkim/signature.hpp"
#include "message/base64.hpp"

namespace dkim {

namespace {

bool wsp_or_eol(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && wsp_or_eol(s.front())) s.remove_prefix(1);
  while (!s.empty() && wsp_or_eol(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower_no_space(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (wsp_or_eol(c)) continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// The field's name, lowered, without whitespace.
std::string name_of(std::string_view field) {
  return lower_no_space(field.substr(0, field.find(':')));
}

}  // namespace

base::Status verify_own_signature(const platform::PrivateKey& key, std::string_view message) {
  const std::vector<std::string_view> fields = header_fields(message);
  std::string_view sig_field;
  for (std::string_view f : fields) {
    if (name_of(f) == "dkim-signature") {
      sig_field = f;
      break;
    }
  }
  if (sig_field.empty()) return base::failure("no DKIM-Signature field");

  // Tags, and where b='s value lies in the field.
  std::map<std::string, std::string_view> tags;
  std::size_t b_from = 0;
  std::size_t b_to = 0;
  std::size_t pos = sig_field.find(':') + 1;
  while (pos < sig_field.size()) {
    std::size_t end = sig_field.find(';', pos);
    if (end == std::string_view::npos) end = sig_field.size();
    const std::string_view tag = sig_field.substr(pos, end - pos);
    const std::size_t eq = tag.find('=');
    if (eq != std::string_view::npos) {
      const std::string name = lower_no_space(tag.substr(0, eq));
      tags[name] = trim(tag.substr(eq + 1));
      if (name == "b") {
        b_from = pos + eq + 1;
        b_to = end;
      }
    }
    pos = end + 1;
  }
  if (!tags.count("h") || !tags.count("bh") || !tags.count("b") || b_from == 0) {
    return base::failure("the field lacks h=, bh= or b=");
  }

  BodyHash body;
  body.update(message.substr(body_offset(message)));
  auto bh = body.finish();
  if (!bh) return base::failure(bh.reason());
  const std::string_view bh_bytes(reinterpret_cast<const char*>(bh.value().data()),
                                  bh.value().size());
  std::string bh_tag(tags["bh"]);
  std::erase_if(bh_tag, wsp_or_eol);
  if (base64_value(bh_bytes) != bh_tag) {
    return base::failure("the body hash does not match");
  }

  std::string canonical;
  std::map<std::string, std::size_t> used;
  std::string_view names = tags["h"];
  while (!names.empty()) {
    const std::size_t colon = names.find(':');
    const std::string name = lower_no_space(names.substr(0, colon));
    names = colon == std::string_view::npos ? std::string_view() : names.substr(colon + 1);
    // The next instance of the name from the bottom; none left: nothing.
    std::size_t skip = used[name]++;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
      if (name_of(*it) != name || skip-- != 0) continue;
      append_relaxed_header(canonical, *it);
      break;
    }
  }
  std::string unsigned_field(sig_field.substr(0, b_from));
  unsigned_field.append(sig_field.substr(b_to));
  append_relaxed_header(canonical, unsigned_field);
  canonical.resize(canonical.size() - 2);
  platform::Sha256 sha;
  sha.update(canonical);
  auto digest = sha.finish();
  if (!digest) return base::failure(digest.reason());
  const std::optional<std::string> signature = message::decode_base64(tags["b"]);
  if (!signature) return base::failure("b= is not base64");
  return key.verify_digest(digest.value(), *signature);
}

}  // namespace dkim
