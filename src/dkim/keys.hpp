// The key folder: each file in it is one private key, named after its DNS
// record, SELECTOR._domainkey.DOMAIN.pem. The keyring loads every key once
// per run and says which one signs the copies of a list: the key whose
// DOMAIN is the list identity's domain or lies above it (the longest DOMAIN
// wins); of two selectors for one domain (a key rotation) the greatest in
// byte order signs.
//
// Failures: load_keyring declines only when the folder itself cannot be used
// (missing, a link, not trusted: platform::check_trusted_folder). A file
// that is misnamed, unreadable, over-readable or not a usable key is kept
// with its reason, for one log line per run and the check's report; the key
// it would have been stays chosen, so those copies go unsigned rather than
// signed by a key the operator meant to retire. No reason carries key bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "dkim/signature.hpp"
#include "platform/platform.hpp"

namespace dkim {

inline constexpr std::string_view kMisnamed = "not named SELECTOR._domainkey.DOMAIN.pem";

// The selector and domain a key file's name gives, or nothing when the name
// is not SELECTOR._domainkey.DOMAIN.pem with both made of DNS labels
// (letters, digits, "-" and "_", dot-separated, none empty). The domain is
// lowered.
struct KeyName {
  std::string selector;
  std::string domain;
};
std::optional<KeyName> parse_key_file_name(std::string_view file_name);

// One correctly named key file: its key when usable, else why not.
struct KeyEntry {
  std::string path;
  std::string selector;
  std::string domain;
  platform::PrivateKey key;  // loaded when `problem` is empty
  std::string problem;

  bool usable() const { return problem.empty(); }
  Signer signer() const { return Signer{domain, selector, &key}; }
};

// A file in the folder that is no key of ours, and why.
struct FolderProblem {
  std::string path;
  std::string why;
};

struct Keyring {
  std::vector<KeyEntry> entries;        // sorted by domain, then selector
  std::vector<FolderProblem> misnamed;  // sorted by path

  // The entry that signs copies of a list whose identity's domain is
  // `domain` (compared without regard to case), usable or not; nothing when
  // no key's domain is it or lies above it.
  const KeyEntry* entry_for(std::string_view domain) const;
  // entry_for, when that entry is usable.
  const KeyEntry* signer_for(std::string_view domain) const;
};

// Reads and loads every key of `folder`. Declines with the folder's reason.
// Names beginning with "." (an editor's or a tool's own files) are passed
// over. Each key file is read with platform::read_private_key_file and its
// bytes wiped once the system's crypto holds the key.
[[nodiscard]] base::Result<Keyring> load_keyring(std::string_view folder);

// The DNS record to publish for an entry's key, one line without a line end:
// `SELECTOR._domainkey.DOMAIN. IN TXT "v=DKIM1; k=rsa; p=..."`, the text split
// into quoted strings of at most 255 characters. Declines when the key
// cannot export its public half.
[[nodiscard]] base::Result<std::string> dns_record(const KeyEntry& entry);

// The record's text alone (what a TXT lookup returns, the strings joined):
// "v=DKIM1; k=rsa; p=..." or "v=DKIM1; k=ed25519; p=...".
[[nodiscard]] base::Result<std::string> dns_record_text(const platform::PrivateKey& key);

}  // namespace dkim
