// DKIM signing of the run's copies: the keys loaded once per run, the body
// hash of what every copy's body begins with computed once per message, and
// each rendered copy signed as it stands (its final header, its own line
// ends), the DKIM-Signature field put right after our own first lines
// (Return-Path, Envelope-To, the marker, the one-click pair).
//
// Failures: a key folder or key that cannot be used is logged once per run
// ("dkim key {path} not used: {why}") and its copies go unsigned. A copy
// whose signature fails once a probe signature succeeded can only lack
// memory: sign_copy then declines with base::Code::kOutOfMemory, and the run
// stops as it does when a link cannot be signed.
//
// Limits: a copy's header is gathered into the scratch buffer (linear in
// the header); the body is hashed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/settings.hpp"
#include "dkim/body_hash.hpp"
#include "dkim/keys.hpp"
#include "message/plan.hpp"

namespace run {

// The keys of `dkim_key_folder` (a relative path is taken from
// `program_folder`), or nothing when the setting is empty or the folder
// cannot be used. With `log`, one ERROR line per unusable key or misnamed
// file ("dkim key {path} not used: {why}") and for a folder that cannot be
// used ("dkim key folder {path} not used: {why}").
std::optional<dkim::Keyring> load_run_keys(const config::Settings& settings,
                                           std::string_view program_folder, bool log);

// How the copies of one message are signed.
struct CopySigning {
  dkim::Signer signer;
  // The hash of the bytes that every copy's body begins with (the plan's
  // static items from the header's end to the first recipient's piece), and
  // how many bytes that is.
  dkim::BodyHash shared;
  std::size_t shared_bytes = 0;
  std::uint64_t signing_time = 0;  // seconds since 1970, one for the whole run
  // Whether the copies carry the one-click pair (the field goes after it).
  bool one_click = false;
};

// The signing of the copies of `plan` for a message of `list_identity`, or
// nothing when no usable key of `keys` signs for its domain (the part after
// the identity's last "@"), or when a probe signature with the key fails.
// With `log`, that failure is logged as the key's ERROR line.
std::optional<CopySigning> plan_signing(const dkim::Keyring* keys, std::string_view list_identity,
                                        const message::CopyPlan& plan, bool one_click,
                                        std::uint64_t signing_time, bool log);

// What one writer reuses across the copies it signs.
struct SignScratch {
  std::string header;
  std::string field;
  std::vector<std::string_view> pieces;
};

// `pieces` (a copy rendered from the plan `signing` was made for, or from
// another plan when `from_signed_plan` is false: its body is then hashed
// whole) with its DKIM-Signature field inserted. The result points into
// `pieces`' bytes and `scratch`, valid until the next call with `scratch`.
// Declines with base::Code::kOutOfMemory (see the file comment).
[[nodiscard]] base::Result<std::span<const std::string_view>> sign_copy(
    const CopySigning& signing, bool from_signed_plan, std::span<const std::string_view> pieces,
    SignScratch& scratch);

}  // namespace run
