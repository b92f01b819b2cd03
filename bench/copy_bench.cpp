// Micro-benchmarks of building one recipient's copy: the straightforward
// path (make_reference_copy: classify, link, inject_footer and the copy's
// header, all per recipient) against the planned path (plan once, then per
// recipient the link and a render into pieces), for the three messages in
// bench/data and for one made here with parts in four charsets. Bytes per
// second count the bytes of the copy. The planned path runs with the
// built-in footers and with templates whose text lies outside ASCII (German
// text, written in each part's charset): a list's own footer must cost no
// more than the built-in one. Also the cost of the plan itself, paid once
// per run, and of the link alone, which every recipient pays.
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
#include "message/plan.hpp"
#include "message/template.hpp"
#include "platform/platform.hpp"
#include "testing/reference_copy.hpp"

namespace {

constexpr std::string_view kSecret = "bench-secret-0123456789abcdef";
constexpr std::string_view kGateway = "https://lists.example.net/unsub";
constexpr std::string_view kRecipient = "Subscriber.Name+tag@example.net";

struct Message {
  const char* label;
  std::string path;  // empty: made by charsets_message()
  std::string bytes;
};

// German templates of about the built-in footers' length, with umlauts,
// "ß", an en dash and the euro sign (which Latin-1 and Shift_JIS lack).
const message::FooterTemplate kTextTemplate(
    "-- \nSie erhalten diese Nachricht, weil {recipient} die Liste {list} abonniert hat.\n"
    "Abbestellen: {link}\nGr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln \xE2\x80\x93 Spenden ab 5 \xE2\x82\xAC\n",
    message::TextKind::kPlain);
const message::FooterTemplate kHtmlTemplate(
    "<hr style=\"border:0;border-top:1px solid #ccc;margin:24px 0\">\n"
    "<p style=\"color:#666;font-size:12px;font-family:sans-serif\">Sie erhalten diese E-Mail, "
    "weil <strong>{recipient}</strong> die Liste <strong>{list}</strong> abonniert hat.<br>\n"
    "<a href=\"{link}\" style=\"color:#666\">Abbestellen</a> \xE2\x80\x93 "
    "Gr\xC3\xBC\xC3\x9F"
    "e</p>\n",
    message::TextKind::kHtml);
const message::FooterForms kTemplates{&kTextTemplate, &kHtmlTemplate};

// A newsletter of about 4 KB whose alternatives are in UTF-8, Latin-1,
// windows-1251 and Shift_JIS, plain and HTML, unencoded and
// quoted-printable: six footers in five charsets per copy.
std::string charsets_message() {
  std::string m =
      "From: Example News <news@example.org>\r\nTo: news@example.org\r\nSubject: charsets\r\n"
      "MIME-Version: 1.0\r\nPrecedence: list\r\nList-ID: Example News <news.example.org>\r\n"
      "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n";
  const struct {
    std::string_view type, encoding, line;
  } parts[] = {
      {"text/plain; charset=utf-8", "8bit",
       "Gr\xC3\xBC\xC3\x9F"
       "e aus K\xC3\xB6ln, Neuigkeiten der Woche."},
      {"text/plain; charset=iso-8859-1", "quoted-printable", "Gr=FC=DFe aus K=F6ln, Neuigkeiten."},
      {"text/plain; charset=windows-1251", "8bit", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0."},
      {"text/plain; charset=Shift_JIS", "8bit", "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"},
      {"text/html; charset=windows-1251", "quoted-printable", "<p>=CF=F0=E8=E2=E5=F2</p>"},
      {"text/html; charset=utf-8", "8bit",
       "<p>Gr\xC3\xBC\xC3\x9F"
       "e</p>"},
  };
  for (const auto& p : parts) {
    m.append("--alt\r\nContent-Type: ").append(p.type);
    m.append("\r\nContent-Transfer-Encoding: ").append(p.encoding).append("\r\n\r\n");
    const bool html = p.type.starts_with("text/html");
    if (html) m.append("<html><body>\r\n");
    for (int i = 0; i < 12; ++i) m.append(p.line).append("\r\n");
    if (html) m.append("</body></html>\r\n");
  }
  m.append("--alt--\r\n");
  return m;
}

// The reference copy, or nothing when the message takes no footer.
std::string reference_copy(std::string_view message) {
  testing_support::ReferenceCopy copy = testing_support::make_reference_copy(
      message, {kSecret, kGateway}, kRecipient, [](std::string_view list) {
        return link::build_unsub_url(kGateway, kSecret, list, kRecipient).value();
      });
  return copy.reason.empty() ? std::move(copy.bytes) : std::string();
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

// The planned path with the built-in footers (`forms` null) or templates.
void planned(benchmark::State& state, const Message* m, const message::FooterForms* forms) {
  message::CopySettings settings(kSecret, kGateway);
  if (forms != nullptr) settings.footers_for = [forms](std::string_view) { return *forms; };
  const message::CopyPlan plan = message::plan_copies(m->bytes, settings);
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
    const message::CopyPlan plan = message::plan_copies(m->bytes, {kSecret, kGateway});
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
      {"charsets_4k", "", charsets_message()},
  };
  for (Message& m : messages) {
    if (m.path.empty()) continue;
    auto file = platform::read_file(m.path);
    if (!file.ok()) {
      std::fprintf(stderr, "%s: %s\n", m.path.c_str(), file.reason().c_str());
      return 1;
    }
    m.bytes = file.take();
  }
  for (const Message& m : messages) {
    if (reference_copy(m.bytes).empty()) {
      std::fprintf(stderr, "%s takes no footer\n", m.label);
      return 1;
    }
  }
  for (const Message& m : messages) {
    benchmark::RegisterBenchmark((std::string("reference/") + m.label).c_str(), reference, &m);
    benchmark::RegisterBenchmark((std::string("planned/") + m.label).c_str(), planned, &m, nullptr);
    benchmark::RegisterBenchmark((std::string("planned_template/") + m.label).c_str(), planned, &m,
                                 &kTemplates);
    benchmark::RegisterBenchmark((std::string("plan_once/") + m.label).c_str(), plan_once, &m);
  }
  benchmark::RegisterBenchmark("link_only", link_only);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
