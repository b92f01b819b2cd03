// The key folder and the keyring; see keys.hpp.
#include "dkim/keys.hpp"

#include <algorithm>

namespace dkim {

namespace {

constexpr std::string_view kInfix = "._domainkey.";
constexpr std::string_view kSuffix = ".pem";
constexpr std::size_t kTxtStringMax = 255;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_dns_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
    ++label;
  }
  return label != 0;
}

// Whether `domain` is `key_domain` or lies below it; both lower case.
bool covers(std::string_view key_domain, std::string_view domain) {
  if (domain.size() == key_domain.size()) return domain == key_domain;
  return domain.size() > key_domain.size() &&
         domain.substr(domain.size() - key_domain.size()) == key_domain &&
         domain[domain.size() - key_domain.size() - 1] == '.';
}

}  // namespace

std::optional<KeyName> parse_key_file_name(std::string_view file_name) {
  if (file_name.size() <= kSuffix.size() ||
      lowercase(file_name.substr(file_name.size() - kSuffix.size())) != kSuffix) {
    return std::nullopt;
  }
  const std::string_view stem = file_name.substr(0, file_name.size() - kSuffix.size());
  const std::size_t infix = lowercase(stem).find(kInfix);
  if (infix == std::string::npos) return std::nullopt;
  const std::string_view selector = stem.substr(0, infix);
  const std::string_view domain = stem.substr(infix + kInfix.size());
  if (!is_dns_name(selector) || !is_dns_name(domain)) return std::nullopt;
  return KeyName{std::string(selector), lowercase(domain)};
}

const KeyEntry* Keyring::entry_for(std::string_view domain) const {
  const std::string wanted = lowercase(domain);
  const KeyEntry* best = nullptr;
  for (const KeyEntry& e : entries) {
    if (!covers(e.domain, wanted)) continue;
    if (best == nullptr || e.domain.size() > best->domain.size() ||
        (e.domain == best->domain && e.selector > best->selector)) {
      best = &e;
    }
  }
  return best;
}

const KeyEntry* Keyring::signer_for(std::string_view domain) const {
  const KeyEntry* e = entry_for(domain);
  return e != nullptr && e->usable() ? e : nullptr;
}

base::Result<Keyring> load_keyring(std::string_view folder) {
  using R = base::Result<Keyring>;
  if (base::Status s = platform::check_trusted_folder(folder); !s) return R::failure(s.reason());
  auto names = platform::list_folder(folder);
  if (!names) return R::failure(names.reason());
  std::sort(names.value().begin(), names.value().end());
  Keyring ring;
  for (const std::string& name : names.value()) {
    if (name.empty() || name[0] == '.') continue;
    std::string path = platform::join_path(folder, name);
    std::optional<KeyName> key_name = parse_key_file_name(name);
    if (!key_name) {
      ring.misnamed.push_back(FolderProblem{std::move(path), std::string(kMisnamed)});
      continue;
    }
    KeyEntry entry;
    entry.path = std::move(path);
    entry.selector = std::move(key_name->selector);
    entry.domain = std::move(key_name->domain);
    auto bytes = platform::read_private_key_file(entry.path);
    if (!bytes) {
      entry.problem = bytes.reason();
    } else {
      auto key = platform::PrivateKey::load_pem(bytes.value());
      platform::wipe_secret(bytes.value());
      if (key) {
        entry.key = key.take();
      } else {
        entry.problem = key.reason();
      }
    }
    ring.entries.push_back(std::move(entry));
  }
  std::sort(ring.entries.begin(), ring.entries.end(), [](const KeyEntry& a, const KeyEntry& b) {
    return a.domain != b.domain ? a.domain < b.domain : a.selector < b.selector;
  });
  return ring;
}

base::Result<std::string> dns_record_text(const platform::PrivateKey& key) {
  auto pub = key.public_key_bytes();
  if (!pub) return base::Result<std::string>::failure(pub.reason());
  std::string text = key.algorithm() == platform::KeyAlgorithm::kEd25519 ? "v=DKIM1; k=ed25519; p="
                                                                         : "v=DKIM1; k=rsa; p=";
  text.append(base64_value(pub.value()));
  return text;
}

base::Result<std::string> dns_record(const KeyEntry& entry) {
  auto text = dns_record_text(entry.key);
  if (!text) return text;
  std::string out = entry.selector + "._domainkey." + entry.domain + ". IN TXT";
  std::string_view rest = text.value();
  while (!rest.empty()) {
    const std::size_t n = std::min(rest.size(), kTxtStringMax);
    out.append(" \"").append(rest.substr(0, n)).append("\"");
    rest.remove_prefix(n);
  }
  return out;
}

}  // namespace dkim
