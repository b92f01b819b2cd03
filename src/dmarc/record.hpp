// A DMARC policy record as a TXT string publishes it: the tag list of
// RFC 7489 as RFC 9989 reads it, reduced to what decides how a receiver
// treats mail that fails DMARC (p=, sp=, np=) and where an organisation
// ends (psd=).
//
// Failures: a string that does not start with the tag "v=DMARC1" is no
// record (nothing); within a record, a tag that is malformed or unknown is
// ignored, and a policy tag with an unknown value counts as absent (a
// missing or unknown p= as "none", as RFC 9989 has it).
//
// Limits: none; one pass over the string.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dmarc {

enum class Disposition { kNone, kQuarantine, kReject };

struct Record {
  Disposition p = Disposition::kNone;
  std::optional<Disposition> sp;  // for subdomains of the domain that publishes it
  std::optional<Disposition> np;  // for subdomains that do not exist
  std::optional<bool> psd;        // psd=y (true) or psd=n (false)
};

// The record a TXT string holds, or nothing when it is no DMARC record.
std::optional<Record> parse_record(std::string_view txt);

// The one DMARC record among the TXT strings found at one name: nothing
// when none of them is a DMARC record, and nothing when several are (they
// then count as none at all).
std::optional<Record> single_record(std::span<const std::string> txts);

// "none", "quarantine" or "reject".
std::string_view disposition_name(Disposition d);

}  // namespace dmarc
