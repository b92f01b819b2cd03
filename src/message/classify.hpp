// List detection: decides whether a message is list traffic that may get a
// footer, and which list it came from (the list identity that the footer
// names and the unsubscribe link carries).
//
// Failures: a reason text from reasons.hpp, one per check, in the order the
// checks run: settings missing, header block not UTF-8, our own marker
// already present, no "Precedence: list", no usable List-ID or List-Post.
//
// Limits: none; a constant number of header walks over the message.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace message {

struct Classified {
  std::string list_identity;     // local part "@" domain, in the message's own case
  std::string_view header_text;  // the message's header block, valid UTF-8
  std::string_view body;         // the message's body
};

// What the message's header says about its list, whatever the settings:
// the list identity once the checks have found one (also when the list is
// not hosted here), and the first check that declines, in the order of
// classify_message (the settings' check aside). The views point into
// `message`.
struct ListFacts {
  std::string list_identity;     // empty when the checks stopped before one was found
  std::string_view reason;       // empty: list mail of a hosted list; else a kReason text
  std::string_view header_text;  // the message's header block (valid UTF-8 only when
                                 // the reason is not kReasonHeadersNotUtf8)
  std::string_view body;
};
[[nodiscard]] ListFacts find_list(std::string_view message,
                                  std::span<const std::string> hosted_domains = {});

// Whether the list `identity` ("local@domain") is one this server hosts:
// its domain is one of `hosted_domains` (ASCII-folded), or that is empty.
bool is_hosted(std::string_view identity, std::span<const std::string> hosted_domains);

// Classifies `message`. On success the two views point into `message`, which
// must outlive them. Declines with exactly one of kReasonNotConfigured (an
// empty secret or gateway, tested before anything else), kReasonHeadersNotUtf8,
// kReasonAlreadyInjected (an X-Quill-Injected field of any value),
// kReasonNotListMessage, kReasonAmbiguousListIdentity (a second List-ID when
// the first names the list, or a second List-Post when List-Post decides),
// kReasonNoListIdentity, kReasonListNotHosted (`hosted_domains`, ASCII-folded, is
// not empty and does not hold the domain after the identity's last "@").
//
// The identity: List-ID's identifier (inside its last "<...>") with its first
// dot as the "@", unless a List-Unsubscribe mailto address less "-off" /
// "-unsubscribe", or else a Sender address, spells the identifier (local
// part "." domain); then that address as written. Fields of one name that
// spell it with the "@" in different places are not used. Without a usable
// List-ID, the List-Post mailto address. Field names are read as
// field_name_of reads them, the marker's generously (removable_field_name_of).
[[nodiscard]] base::Result<Classified> classify_message(
    std::string_view message, std::string_view hmac_secret, std::string_view gateway_url,
    std::span<const std::string> hosted_domains = {});

}  // namespace message
