// Micro-benchmarks of building one recipient's copy: the straightforward
// path (classify, link, inject_footer, finish_header, assemble_copy, all per
// recipient) against the planned path (plan once, then per recipient the link
// and a render into pieces), for the three messages in bench/data. Bytes per
// second count the bytes of the copy. Also the cost of the plan itself, paid
// once per run, and of the link alone, which every recipient pays.
//
// Failures: a message that is missing, or that does not take a footer (the
// benchmark would then measure the passthrough copy), stops the program
// before anything is measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "link/url.hpp"
#include "message/classify.hpp"
#include "message/copy.hpp"
#include "message/plan.hpp"
#include "platform/platform.hpp"

namespace {

constexpr std::string_view kSecret = "bench-secret-0123456789abcdef";
constexpr std::string_view kGateway = "https://lists.example.net/unsub";
constexpr std::string_view kRecipient = "Subscriber.Name+tag@example.net";

struct Message {
  const char* label;
  std::string path;
  std::string bytes;
};

std::string reference_copy(std::string_view message) {
  auto classified = message::classify_message(message, kSecret, kGateway);
  if (!classified.ok()) return std::string();
  const message::Classified& c = classified.value();
  const std::string link =
      link::build_unsub_url(kGateway, kSecret, c.list_identity, kRecipient).value();
  auto body = message::inject_footer(c.header_text, c.body, kRecipient, c.list_identity, link);
  if (!body.ok()) return std::string();
  return message::assemble_copy(message::finish_header(c.header_text, kRecipient), kRecipient,
                                body.value());
}

void reference(benchmark::State& state, const Message* m) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string copy = reference_copy(m->bytes);
    benchmark::DoNotOptimize(copy.data());
    bytes += copy.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void planned(benchmark::State& state, const Message* m) {
  const message::CopyPlan plan = message::plan_copies(m->bytes, kSecret, kGateway);
  message::CopyRenderer renderer(plan);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string link =
        link::build_unsub_url(kGateway, kSecret, plan.list_identity(), kRecipient).value();
    const auto pieces = renderer.render(kRecipient, link);
    benchmark::DoNotOptimize(pieces.data());
    bytes += renderer.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["pieces"] = static_cast<double>(renderer.render(kRecipient, "x").size());
}

void plan_once(benchmark::State& state, const Message* m) {
  for (auto _ : state) {
    const message::CopyPlan plan = message::plan_copies(m->bytes, kSecret, kGateway);
    benchmark::DoNotOptimize(plan.items().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m->bytes.size()));
}

void link_only(benchmark::State& state) {
  for (auto _ : state) {
    const std::string link =
        link::build_unsub_url(kGateway, kSecret, "news@example.org", kRecipient).value();
    benchmark::DoNotOptimize(link.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<Message> messages = {
      {"newsletter_2k", std::string(QS_BENCH_DATA) + "/newsletter-2k.eml", {}},
      {"alternative_60k", std::string(QS_BENCH_DATA) + "/alternative-60k.eml", {}},
      {"attachment_5m", std::string(QS_BENCH_GENERATED) + "/attachment-5m.eml", {}},
  };
  for (Message& m : messages) {
    auto file = platform::read_file(m.path);
    if (!file.ok()) {
      std::fprintf(stderr, "%s: %s\n", m.path.c_str(), file.reason().c_str());
      return 1;
    }
    m.bytes = file.take();
    if (reference_copy(m.bytes).empty()) {
      std::fprintf(stderr, "%s takes no footer\n", m.path.c_str());
      return 1;
    }
  }
  for (const Message& m : messages) {
    benchmark::RegisterBenchmark((std::string("reference/") + m.label).c_str(), reference, &m);
    benchmark::RegisterBenchmark((std::string("planned/") + m.label).c_str(), planned, &m);
    benchmark::RegisterBenchmark((std::string("plan_once/") + m.label).c_str(), plan_once, &m);
  }
  benchmark::RegisterBenchmark("link_only", link_only);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
