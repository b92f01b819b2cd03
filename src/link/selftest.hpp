// The selftest command: signs a fixed sample list identity and subscriber
// address with a fixed sample secret and prints the signature together with
// the sample unsubscribe link, both built exactly as a helper run builds
// them. The sample values, and so the whole line, never change: the line is
// part of the program's interface and lets an operator compare it with a
// gateway's own computation without any configuration or message.
//
// Failures: the command compares nothing and always prints one line; when
// the system's crypto library cannot sign, that line is "selftest FAILED — "
// and the library's reason instead. It reads no configuration, writes no
// log and creates no file.
//
// Namespace: see link/signature.hpp for why link sits in an inline namespace.
#pragma once

#include <string>
#include <string_view>

inline namespace quire {
namespace link {

// The one line the command prints, ending in "\n": "selftest OK — sig=",
// the signature of the mixed-case samples, " url=", then the link of the
// all-lower-case samples under the sample base. Both signatures printed are
// the same, since signing folds ASCII capitals. Or the failure line.
std::string selftest_line();

// Writes selftest_line() to standard output.
void run_selftest();

// Whether `secret` is one that anybody can read, so that anybody can sign
// links with it: the sample secret above (printed in the documentation and
// by every copy of the program) or the placeholder of the example
// configuration file. Compared exactly, byte for byte.
bool is_published_secret(std::string_view secret);

}  // namespace link
}  // namespace quire
