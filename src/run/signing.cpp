#include "run/signing.hpp"

#include "base/text.hpp"
#include "config/log.hpp"
#include "config/log_form.hpp"
#include "config/templates.hpp"
#include "dkim/signature.hpp"
#include "message/marker.hpp"

namespace run {

namespace {

void log_not_used(std::string_view what, std::string_view path, std::string_view why) {
  std::string line(what);
  line.append(" ");
  line.append(config::log_form(path));
  line.append(" not used: ");
  line.append(config::log_form(why));
  config::log_line(config::LogLevel::kError, line);
}

// Finds the end of a header fed in pieces: the byte after the line end of
// the blank line (CR LF or LF) that ends it.
class HeaderEnd {
 public:
  // Where in `bytes` the header ends, or nothing when it goes on.
  std::optional<std::size_t> feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\n' && (prev_ == '\n' || (prev_ == '\r' && prev2_ == '\n'))) return i + 1;
      prev2_ = prev_;
      prev_ = c;
    }
    return std::nullopt;
  }
  // Bytes that hold no line end (an address).
  void other() { prev_ = prev2_ = 'x'; }
  // Bytes that end with their line end (the one-click pair).
  void line_end() {
    prev2_ = 'x';
    prev_ = '\n';
  }

 private:
  char prev_ = 'x';
  char prev2_ = 'x';
};

// Whether `field`, the `index`th of the copy, is one of our own first
// lines: our Return-Path comes first (a message's own one, kept where no
// return path is chosen, comes after the marker), then Envelope-To, the
// marker and, on a one-click copy, the pair.
bool ours(std::string_view field, std::size_t index, bool one_click) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = field.substr(0, colon);
  if (index == 0 && base::ascii_iequals(name, "Return-Path")) return true;
  if (base::ascii_iequals(name, "Envelope-To") || base::ascii_iequals(name, message::kMarkerName)) {
    return true;
  }
  return one_click && (base::ascii_iequals(name, "List-Unsubscribe") ||
                       base::ascii_iequals(name, "List-Unsubscribe-Post"));
}

std::string_view domain_of(std::string_view identity) {
  const std::size_t at = identity.rfind('@');
  return at == std::string_view::npos ? identity : identity.substr(at + 1);
}

}  // namespace

std::optional<dkim::Keyring> load_run_keys(const config::Settings& settings,
                                           std::string_view program_folder, bool log) {
  if (settings.dkim_key_folder.empty()) return std::nullopt;
  const std::string folder = config::setting_path(settings.dkim_key_folder, program_folder);
  auto ring = dkim::load_keyring(folder);
  if (!ring) {
    if (log) log_not_used("dkim key folder", folder, ring.reason());
    return std::nullopt;
  }
  if (log) {
    for (const dkim::KeyEntry& e : ring.value().entries) {
      if (!e.usable()) log_not_used("dkim key", e.path, e.problem);
    }
    for (const dkim::FolderProblem& p : ring.value().misnamed) {
      log_not_used("dkim key", p.path, p.why);
    }
  }
  return ring.take();
}

std::optional<CopySigning> plan_signing(const dkim::Keyring* keys, std::string_view list_identity,
                                        const message::CopyPlan& plan, bool one_click,
                                        std::uint64_t signing_time, bool log) {
  if (keys == nullptr || list_identity.empty()) return std::nullopt;
  const dkim::KeyEntry* entry = keys->signer_for(domain_of(list_identity));
  if (entry == nullptr) return std::nullopt;
  // One signature before any copy: a later failure can then only be memory.
  if (auto probe = entry->key.sign_digest(platform::Sha256Digest{}); !probe) {
    if (log) log_not_used("dkim key", entry->path, probe.reason());
    return std::nullopt;
  }
  CopySigning signing;
  signing.signer = entry->signer();
  signing.signing_time = signing_time;
  signing.one_click = one_click;
  // The header's end is looked for twice, once with each header edit as
  // the message has it and once as made: the shared body begins where both
  // say it does. Where they disagree, nothing is shared and every copy
  // hashes its whole body.
  HeaderEnd as_is;
  HeaderEnd edited;
  bool in_body = false;
  for (const message::CopyPlan::Item& item : plan.items()) {
    const bool fixed = item.kind == message::CopyPlan::Item::Kind::kStatic;
    if (in_body) {
      if (!fixed) break;
      signing.shared.update(item.bytes);
      signing.shared_bytes += item.bytes.size();
      continue;
    }
    std::optional<std::size_t> at;
    std::optional<std::size_t> at_edited;
    switch (item.kind) {
      case message::CopyPlan::Item::Kind::kStatic:
        at = as_is.feed(item.bytes);
        at_edited = edited.feed(item.bytes);
        break;
      case message::CopyPlan::Item::Kind::kVariant:
        at = as_is.feed(item.bytes);
        at_edited = edited.feed(item.edited);
        if (at || at_edited) return signing;  // the body would begin in a variant
        break;
      case message::CopyPlan::Item::Kind::kOneClick:
        as_is.line_end();
        edited.line_end();
        break;
      default:
        as_is.other();
        edited.other();
        break;
    }
    if (!at && !at_edited) continue;
    if (at != at_edited) return signing;
    in_body = true;
    const std::string_view rest = item.bytes.substr(*at);
    signing.shared.update(rest);
    signing.shared_bytes += rest.size();
  }
  return signing;
}

base::Result<std::span<const std::string_view>> sign_copy(const CopySigning& signing,
                                                          bool from_signed_plan,
                                                          std::span<const std::string_view> pieces,
                                                          SignScratch& scratch) {
  using R = base::Result<std::span<const std::string_view>>;
  scratch.header.clear();
  scratch.pieces.clear();
  // The header, gathered; `first` is the piece the body begins in.
  HeaderEnd end;
  std::size_t first = 0;
  std::string_view body_start;
  for (; first < pieces.size(); ++first) {
    const std::string_view piece = pieces[first];
    if (const auto at = end.feed(piece)) {
      scratch.header.append(piece.substr(0, *at));
      body_start = piece.substr(*at);
      break;
    }
    scratch.header.append(piece);
  }
  dkim::BodyHash hash = from_signed_plan ? signing.shared : dkim::BodyHash();
  std::size_t skip = from_signed_plan ? signing.shared_bytes : 0;
  const auto feed = [&](std::string_view bytes) {
    const std::size_t n = std::min(skip, bytes.size());
    skip -= n;
    hash.update(bytes.substr(n));
  };
  feed(body_start);
  for (std::size_t k = first + 1; k < pieces.size(); ++k) feed(pieces[k]);
  auto digest = hash.finish();
  if (!digest) return R::failure(digest.reason(), base::Code::kOutOfMemory);
  auto field =
      dkim::signature_field(signing.signer, scratch.header, digest.value(), signing.signing_time);
  if (!field) return R::failure(field.reason(), base::Code::kOutOfMemory);
  scratch.field = field.take();

  // After our own first lines, before the message's own.
  std::size_t at = 0;
  std::size_t index = 0;
  for (const std::string_view f : dkim::header_fields(scratch.header)) {
    if (!ours(f, index++, signing.one_click)) break;
    at += f.size();
  }
  const std::string_view header = scratch.header;
  scratch.pieces.push_back(header.substr(0, at));
  scratch.pieces.push_back(scratch.field);
  scratch.pieces.push_back(header.substr(at));
  if (!body_start.empty()) scratch.pieces.push_back(body_start);
  for (std::size_t k = first + 1; k < pieces.size(); ++k) scratch.pieces.push_back(pieces[k]);
  return std::span<const std::string_view>(scratch.pieces);
}

}  // namespace run
