// The DKIM part of `check`: every key of dkim_key_folder with its domain,
// selector, algorithm, size and whether it signs; the DNS TXT record to
// publish for it; a sample copy signed with it and verified against its own
// public half; a problem for each key or file that cannot be used (a key
// refused, too short, over-readable, misnamed, an Ed25519 key where the
// system cannot sign with one); and, with one-click fields on, a note for
// each list domain that no key signs for.
//
// Failures: none; what goes wrong is a finding. No finding ever carries
// private key bytes.
#pragma once

#include <string_view>

#include "cli/findings.hpp"
#include "config/settings.hpp"

namespace cli {

// Adds the DKIM findings for `settings` (a relative folder is taken from
// `program_folder`) to `out`.
void check_dkim_keys(const config::Settings& settings, std::string_view program_folder,
                     Findings& out);

}  // namespace cli
