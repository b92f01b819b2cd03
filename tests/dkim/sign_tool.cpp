// A test-only program that signs one message as a run signs a copy: the
// body hash of the first part of the body (the bytes every copy shares) is
// computed once and continued by a copy of it with the rest, then the field
// is made for the header and written in front of the message. The e2e tests
// verify what it writes with an independent DKIM verifier.
//
//   dkim_sign_tool KEY.pem DOMAIN SELECTOR MESSAGE OUT [SHARED_BYTES]
//
// Prints the key's DNS record text on standard output. Exit status 1 with a
// reason on standard error when anything fails.
#include <charconv>
#include <string>
#include <vector>

#include "dkim/body_hash.hpp"
#include "dkim/keys.hpp"
#include "dkim/signature.hpp"
#include "platform/platform.hpp"

namespace {

int fail(const std::string& why) {
  platform::write_stderr("dkim_sign_tool: " + why + "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::command_line(argc, argv);
  if (args.size() != 6 && args.size() != 7) {
    return fail("usage: dkim_sign_tool KEY DOMAIN SELECTOR MESSAGE OUT [SHARED_BYTES]");
  }
  auto pem = platform::read_file(args[1]);
  if (!pem) return fail(args[1] + ": " + pem.reason());
  auto key = platform::PrivateKey::load_pem(pem.value());
  if (!key) return fail(args[1] + ": " + key.reason());
  auto message = platform::read_file(args[4]);
  if (!message) return fail(args[4] + ": " + message.reason());
  const std::string& m = message.value();

  const std::size_t start = dkim::body_offset(m);
  // The header as the copy has it, the blank line left out.
  std::string_view header = std::string_view(m).substr(0, start);
  if (header.size() >= 2 && header.substr(header.size() - 2) == "\r\n") {
    header.remove_suffix(2);
  } else if (!header.empty() && header.back() == '\n') {
    header.remove_suffix(1);
  }
  const std::string_view body = std::string_view(m).substr(start);
  std::size_t shared = body.size() / 2;
  if (args.size() == 7) {
    std::from_chars(args[6].data(), args[6].data() + args[6].size(), shared);
    if (shared > body.size()) shared = body.size();
  }
  dkim::BodyHash once;
  once.update(body.substr(0, shared));
  dkim::BodyHash copy = once;
  copy.update(body.substr(shared));
  auto bh = copy.finish();
  if (!bh) return fail(bh.reason());

  const dkim::Signer signer{args[2], args[3], &key.value()};
  auto field = dkim::signature_field(signer, header, bh.value(), platform::now_ns() / 1000000000);
  if (!field) return fail(field.reason());
  auto out = platform::File::create_truncate(args[5]);
  if (!out) return fail(args[5] + ": " + out.reason());
  if (auto s = out.value().write_all(field.value() + m); !s) return fail(s.reason());
  if (auto s = out.value().close(); !s) return fail(s.reason());
  auto record = dkim::dns_record_text(key.value());
  if (!record) return fail(record.reason());
  platform::write_stdout(record.value() + "\n");
  return 0;
}
