// Micro-benchmarks of DKIM signing: the cost each copy adds (continue the
// body hash of the bytes all copies share with the recipient's own pieces,
// then hash the header and sign) for RSA-2048 and Ed25519, the RSA-4096
// signature for comparison, the body hash of a whole 60 KB message (what a
// run pays once, and what a one-copy run pays in full), and the start-up
// cost of loading a key from its PEM file.
//
// Failures: a missing message or key stops the program before anything is
// measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dkim/body_hash.hpp"
#include "dkim/signature.hpp"
#include "platform/platform.hpp"

namespace {

std::string read_or_die(const std::string& path) {
  auto r = platform::read_file(path);
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), r.reason().c_str());
    std::exit(1);
  }
  return r.take();
}

std::string key_path(std::string_view name) {
  return platform::join_path(QS_DKIM_KEYS, name);
}

platform::PrivateKey load_or_die(std::string_view name) {
  auto key = platform::PrivateKey::load_pem(read_or_die(key_path(name)));
  if (!key) {
    std::fprintf(stderr, "%s: %s\n", std::string(name).c_str(), key.reason().c_str());
    std::exit(1);
  }
  return key.take();
}

struct Copy {
  std::string header;
  std::string_view shared_body;
};

const std::string& message_60k() {
  static const std::string m = read_or_die(QS_BENCH_DATA "/alternative-60k.eml");
  return m;
}

Copy split_60k() {
  const std::string& m = message_60k();
  const std::size_t end = m.find("\r\n\r\n");
  if (end == std::string::npos) std::exit(1);
  return {
      "Return-Path: <list-bounces@lists.example.org>\r\nX-Quill-Injected: 1\r\n"
      "List-Unsubscribe: <https://lists.example.org/u/0123456789abcdef>\r\n"
      "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n" +
          m.substr(0, end + 2),
      std::string_view(m).substr(end + 4)};
}

// A recipient's own pieces: about what the two footers of a copy hold.
constexpr std::string_view kRecipientPieces =
    "\r\n-- \r\nYou receive this because subscriber.name@example.net is subscribed.\r\n"
    "Unsubscribe: https://lists.example.org/u/0123456789abcdef0123456789abcdef\r\n"
    "<p>You receive this because <b>subscriber.name@example.net</b> is subscribed. "
    "<a href=\"https://lists.example.org/u/0123456789abcdef0123456789abcdef\">"
    "Unsubscribe</a></p>\r\n";

void sign_per_copy(benchmark::State& state, std::string_view key_file) {
  const platform::PrivateKey key = load_or_die(key_file);
  const dkim::Signer signer{"lists.example.org", "s2026", &key};
  const Copy copy = split_60k();
  dkim::BodyHash shared;
  shared.update(copy.shared_body);
  for (auto _ : state) {
    dkim::BodyHash mine = shared;
    mine.update(kRecipientPieces);
    auto bh = mine.finish();
    auto field = dkim::signature_field(signer, copy.header, bh.value(), 1798761600);
    benchmark::DoNotOptimize(field);
  }
}

void BM_SignCopyRsa2048(benchmark::State& state) {
  sign_per_copy(state, "rsa2048-pkcs8.pem");
}
void BM_SignCopyRsa4096(benchmark::State& state) {
  sign_per_copy(state, "rsa4096-pkcs8.pem");
}
void BM_SignCopyEd25519(benchmark::State& state) {
  sign_per_copy(state, "ed25519.pem");
}

void BM_BodyHashWhole60k(benchmark::State& state) {
  const Copy copy = split_60k();
  for (auto _ : state) {
    dkim::BodyHash h;
    h.update(copy.shared_body);
    h.update(kRecipientPieces);
    auto bh = h.finish();
    benchmark::DoNotOptimize(bh);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(copy.shared_body.size()));
}

void load_key(benchmark::State& state, std::string_view key_file) {
  const std::string path = key_path(key_file);
  for (auto _ : state) {
    auto pem = platform::read_file(path);
    auto key = platform::PrivateKey::load_pem(pem.value());
    platform::wipe_secret(pem.value());
    benchmark::DoNotOptimize(key);
  }
}

void BM_LoadKeyRsa2048(benchmark::State& state) {
  load_key(state, "rsa2048-pkcs8.pem");
}
void BM_LoadKeyEd25519(benchmark::State& state) {
  load_key(state, "ed25519.pem");
}

BENCHMARK(BM_SignCopyRsa2048);
BENCHMARK(BM_SignCopyRsa4096);
BENCHMARK(BM_SignCopyEd25519);
BENCHMARK(BM_BodyHashWhole60k);
BENCHMARK(BM_LoadKeyRsa2048);
BENCHMARK(BM_LoadKeyEd25519);

}  // namespace

BENCHMARK_MAIN();
