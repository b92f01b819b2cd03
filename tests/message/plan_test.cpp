#include "message/plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "link/url.hpp"
#include "message/base64.hpp"
#include "message/quoted_printable.hpp"
#include "message/template.hpp"
#include "platform/platform.hpp"
#include "testing/reference_copy.hpp"

namespace {

constexpr std::string_view kSecret = "s3cret-for-tests";
constexpr std::string_view kGateway = "https://lists.example.net/unsub/";

// Addresses whose footers differ in length (so the encoded tails fall on
// every side of the 57-byte and 76-column boundaries) and that need HTML
// escaping, percent-encoding and non-ASCII bytes.
const std::vector<std::string> kRecipients = {
    "Ann@Example.com",
    "\"o'neil & <co>\"@example.net",
    "b@x",
    "j\xC3\xBCrgen.m\xC3\xBCller@b\xC3\xBC"
    "cher.example",
    std::string(150, 'z') + "@long.example.org",
    "",
};

struct Copy {
  std::string bytes;
  std::string reason;  // empty with footers
};

// The settings of a run whose footers come from `forms` (none: the built-in
// ones), recording the list each path asks the templates for.
message::CopySettings settings_with(std::string_view secret, std::string_view gateway,
                                    const message::FooterForms& forms, std::string& asked,
                                    bool rewrite_from = false) {
  message::CopySettings settings(secret, gateway);
  settings.rewrite_from = rewrite_from;
  settings.footers_for = [&forms, &asked](std::string_view list) {
    asked = list;
    return forms;
  };
  return settings;
}

// The straightforward path, one recipient at a time: what the copy must be.
Copy reference_copy(std::string_view message, std::string_view secret, std::string_view gateway,
                    std::string_view recipient, const message::FooterForms& forms = {},
                    bool rewrite_from = false) {
  std::string asked;
  testing_support::ReferenceCopy copy = testing_support::make_reference_copy(
      message, settings_with(secret, gateway, forms, asked, rewrite_from), recipient,
      [&](std::string_view list) {
        EXPECT_EQ(asked, list) << "the templates are those of the linked list";
        return link::build_unsub_url(gateway, secret, list, recipient).value();
      });
  return {std::move(copy.bytes), std::move(copy.reason)};
}

// The fast path as the run makes them: one plan, one renderer for all.
Copy planned_copy(const message::CopyPlan& plan, message::CopyRenderer& renderer,
                  std::string_view secret, std::string_view gateway, std::string_view recipient) {
  std::string link;
  if (plan.has_footer()) {
    link = link::build_unsub_url(gateway, secret, plan.list_identity(), recipient).value();
  }
  Copy copy{"", plan.reason()};
  for (const std::string_view piece : renderer.render(recipient, link)) copy.bytes.append(piece);
  EXPECT_EQ(renderer.size(), copy.bytes.size()) << "the size the log reports";
  return copy;
}

// Checks every recipient's copy and reason against the reference, rendering
// them one after another with one renderer as the run does.
void expect_same_copies(std::string_view message, std::string_view secret = kSecret,
                        std::string_view gateway = kGateway, const message::FooterForms& forms = {},
                        bool rewrite_from = false) {
  std::string asked;
  const message::CopyPlan plan =
      message::plan_copies(message, settings_with(secret, gateway, forms, asked, rewrite_from));
  if (plan.has_footer()) {
    EXPECT_EQ(asked, plan.list_identity());
  }
  message::CopyRenderer renderer(plan);
  for (const std::string& recipient : kRecipients) {
    SCOPED_TRACE("recipient " + recipient);
    const Copy want = reference_copy(message, secret, gateway, recipient, forms, rewrite_from);
    const Copy got = planned_copy(plan, renderer, secret, gateway, recipient);
    ASSERT_EQ(got.reason, want.reason);
    ASSERT_EQ(got.bytes, want.bytes);
  }
}

std::vector<std::filesystem::path> eml_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".eml") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_bytes(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  auto file = platform::read_file(std::string(u8.begin(), u8.end()));
  EXPECT_TRUE(file.ok()) << file.reason();
  return file.ok() ? file.take() : std::string();
}

TEST(CopyPlan, MatchesTheReferenceOnEveryFixture) {
  const auto files = eml_files(std::filesystem::path(QS_TEST_DATA) / "e2e" / "messages");
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string message = read_bytes(path);
    expect_same_copies(message);
    expect_same_copies(message, "", kGateway);  // every copy passed through
    // From the list address, with and without footers.
    expect_same_copies(message, kSecret, kGateway, {}, true);
    expect_same_copies(message, "", kGateway, {}, true);
  }
}

// The shared corpus of real mail lies beside the project: ../shared/corpus
// from its root, whichever machine or worktree it is checked out on.
std::filesystem::path corpus_folder() {
  return (std::filesystem::path(QS_TEST_DATA) / ".." / ".." / "shared" / "corpus")
      .lexically_normal();
}

TEST(CopyPlan, MatchesTheReferenceOnTheCorpus) {
  const std::filesystem::path folder = corpus_folder();
  const auto files = eml_files(folder);
  if (files.empty()) {
    // A plain clone has no corpus beside it and skips; under CI its absence
    // is a failure, so a moved corpus cannot silently turn this into a skip.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0') {
      FAIL() << "no corpus in " << folder.string() << " (required when CI is set)";
    }
    GTEST_SKIP() << "no corpus of real mail in " << folder.string() << " (required when CI is set)";
  }
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string message = read_bytes(path);
    expect_same_copies(message);
    // As list traffic, with the list fields in either line-end style.
    expect_same_copies("Precedence: list\nList-ID: <news.example.org>\n" + message);
    expect_same_copies("Precedence: list\r\nList-ID: <q&a\"s.example.org>\r\n" + message);
    expect_same_copies("Precedence: list\nList-ID: News <news.example.org>\n" + message, kSecret,
                       kGateway, {}, true);
  }
}

// Hand-picked messages at the places where a plan can go wrong: the cut
// before each footer, the reuse of encoded prefixes, the header slots.
// Footer templates with text outside ASCII: German (Latin-1 holds every
// letter, Shift_JIS none) and Russian (windows-1251 and KOI8-R hold every
// letter, Latin-1 none), the link once at a line's start and once inside.
const message::FooterTemplate kGermanText(
    "-- \r\nSie erhalten diese E-Mail, weil {recipient} die Liste {list} abonniert hat.\r\n"
    "Abmelden: {link}\r\nMit freundlichen Gr\xC3\xBC\xC3\x9F"
    "en \xE2\x80\x93 \xE2\x82\xAC 5\r\n",
    message::TextKind::kPlain);
const message::FooterTemplate kGermanHtml(
    "<p>\xC3\x9C"
    "ber {list}: <a href=\"{link}\">abmelden</a> ({recipient})</p>",
    message::TextKind::kHtml);
const message::FooterTemplate kRussianText(
    "-- \n\xD0\xA7\xD1\x82\xD0\xBE\xD0\xB1\xD1\x8B \xD0\xBE\xD1\x82\xD0\xBF\xD0\xB8\xD1\x81"
    "\xD0\xB0\xD1\x82\xD1\x8C\xD1\x81\xD1\x8F \xD0\xBE\xD1\x82 {list}: {link}\n\xD0\x81\n",
    message::TextKind::kPlain);
const message::FooterTemplate kRussianHtml(
    "<p>\xD0\x9E\xD1\x82\xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD1\x82\xD1\x8C\xD1\x81\xD1\x8F: "
    "<a href=\"{link}\">{list}</a></p>\n",
    message::TextKind::kHtml);
const message::FooterForms kTemplateForms[] = {
    {&kGermanText, &kGermanHtml},
    {&kRussianText, &kRussianHtml},
    {&kRussianText, nullptr},
    {nullptr, &kGermanHtml},
};

TEST(CopyPlan, MatchesTheReferenceWithTemplatesInEachCharset) {
  const std::string head =
      "From: a@b\r\nTo: x@y\r\nPrecedence: list\r\nList-ID: <news.example.org>\r\n";
  const std::string_view charsets[] = {
      "",       "utf-8",       "ISO-8859-1", "latin1",   "windows-1251", "koi8-r", "\"Shift_JIS\"",
      "euc-jp", "ISO-2022-JP", "utf-16",     "x-unknown"};
  const std::string_view encodings[] = {"8bit", "quoted-printable", "base64"};
  std::vector<std::string> messages;
  for (const std::string_view charset : charsets) {
    for (const std::string_view encoding : encodings) {
      for (const std::string_view type : {"text/plain", "text/html"}) {
        std::string m = head + "Content-Type: " + std::string(type);
        if (!charset.empty()) m += "; charset=" + std::string(charset);
        m += "\r\nContent-Transfer-Encoding: " + std::string(encoding) + "\r\n\r\n";
        const std::string text = std::string(70, 'h') + "\xE9 </body>\r\n";
        m += encoding == "base64"             ? message::encode_base64(text)
             : encoding == "quoted-printable" ? message::encode_quoted_printable(text)
                                              : text;
        messages.push_back(std::move(m));
      }
    }
  }
  // Alternatives in four charsets: four footer forms rendered per recipient,
  // the UTF-16 one taking none.
  messages.push_back(
      head +
      "Content-Type: multipart/alternative; boundary=a\r\n\r\n"
      "--a\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\nGr\xFC\xDF"
      "e\r\n--a\r\nContent-Type: text/plain; charset=windows-1251\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n=C7=E4=F0=E0=E2=F1=F2=E2=F3=E9=F2=E5\r\n"
      "--a\r\nContent-Type: text/plain; charset=shift_jis\r\n\r\n\x82\xb1\r\n"
      "--a\r\nContent-Type: text/plain; charset=utf-16\r\n\r\n\xFF\xFEH\0\r\n"
      "--a\r\nContent-Type: text/html; charset=koi8-r\r\nContent-Transfer-Encoding: base64\r\n"
      "\r\n" +
      message::encode_base64("<body>\xF0\xD2\xC9\xD7\xC5\xD4</body>") +
      "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>\xC3\xA9</p>\r\n--a--\r\n");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(messages[i]);
    expect_same_copies(messages[i]);  // the built-in footers, non-ASCII addresses in them
    for (const message::FooterForms& forms : kTemplateForms) {
      expect_same_copies(messages[i], kSecret, kGateway, forms);
    }
  }
}

// What each copy holds of its own, beyond views of the message: a part
// without hard line breaks is not encoded again for every recipient, with
// soft line breaks of its own or as one quoted-printable line without any
// line break at all (invalid, but real mailers write it).
TEST(CopyPlan, ALongTextWithoutHardLineBreaksIsNotEncodedForEachCopy) {
  const auto repeat = [](std::string_view unit) {
    std::string out;
    while (out.size() < 8 * message::kMaxReencoded) out.append(unit);
    return out;
  };
  const struct {
    std::string_view name, type;
    std::string body;
  } cases[] = {
      {"soft line breaks", "text/plain",
       message::encode_quoted_printable(std::string(8 * message::kMaxReencoded, 'w'))},
      {"one line of letters", "text/plain", repeat("w")},
      {"one line of blanks, escapes and 8-bit bytes", "text/plain",
       repeat("a =3D\t caf\xE9 =C3=A9")},
      {"one line of escaped line feeds and carriage returns", "text/plain",
       repeat("x=0Ay=0Dz=0A=0A")},
      {"one line of html", "text/html", "<p>" + repeat("h ") + "</p></body></html>"},
      {"every byte but CR LF, its soft line breaks taken out", "text/plain",
       [&] {
         std::string bytes;
         for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
         std::string one_line = message::encode_quoted_printable(repeat(bytes));
         for (std::size_t at = one_line.find("=\r\n"); at != std::string::npos;
              at = one_line.find("=\r\n", at)) {
           one_line.erase(at, 3);
         }
         return one_line;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message =
        "From: a@b\r\nTo: x@y\r\nPrecedence: list\r\nList-ID: <news.example.org>\r\n"
        "Content-Type: " +
        std::string(c.type) + "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + c.body;
    std::string asked;
    const message::CopyPlan plan =
        message::plan_copies(message, settings_with(kSecret, kGateway, {}, asked));
    ASSERT_TRUE(plan.has_footer());
    message::CopyRenderer renderer(plan);
    (void)renderer.render("r@x", "https://g/u");
    // The copy's own bytes: its header lines, the footer and the text after
    // the last restart point, encoded.
    EXPECT_LT(renderer.held_bytes(), 4 * message::kMaxReencoded);
    expect_same_copies(message);
  }
}

TEST(CopyPlan, MatchesTheReferenceAtTheBoundaries) {
  const std::string head =
      "From: a@b\r\nTo: x@y\r\nPrecedence: list\r\nList-ID: <news.example.org>\r\n";
  const auto single = [&](std::string_view type, std::string_view encoding, std::string_view body) {
    std::string m = head;
    m.append("Content-Type: ").append(type).append("\r\n");
    if (!encoding.empty()) m.append("Content-Transfer-Encoding: ").append(encoding).append("\r\n");
    m.append("\r\n").append(body);
    return m;
  };
  const auto b64 = [](std::string_view text) { return message::encode_base64(text); };
  const auto qp = [](std::string_view text) { return message::encode_quoted_printable(text); };
  const std::string line75(75, 'q');
  struct Case {
    std::string_view name;
    std::string message;
  };
  const Case cases[] = {
      {"base64 plain, 56 bytes", single("text/plain", "base64", b64(std::string(56, 'a')))},
      {"base64 plain, 57 bytes", single("text/plain", "base64", b64(std::string(57, 'a')))},
      {"base64 plain, 58 bytes", single("text/plain", "base64", b64(std::string(58, 'a')))},
      {"base64 plain, 114 bytes ending in LF",
       single("text/plain", "base64", b64(std::string(113, 'a') + "\n"))},
      {"base64 plain, empty", single("text/plain", "base64", "\r\n")},
      {"base64 wrapped at 64 with LF",
       single("text/plain", "base64", "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh\nYWE=\n")},
      {"base64 that does not decode", single("text/plain", "base64", "YWFh\vYWFh\r\n")},
      {"base64 html, </body> at 57",
       single("text/html", "base64", b64(std::string(57, 'h') + "</body></html>"))},
      {"base64 html, </body> at 56 and a CR LF after",
       single("text/html", "base64", b64(std::string(56, 'h') + "</BODY>\r\n"))},
      {"base64 html, no </body>", single("text/html", "base64", b64(std::string(200, 'h')))},
      {"qp plain, a 75-character line", single("text/plain", "quoted-printable", line75 + "\r\n")},
      {"qp plain, a 76-character last line without break",
       single("text/plain", "quoted-printable", qp(line75 + "q"))},
      {"qp plain, blank before the footer's place",
       single("text/plain", "quoted-printable", "one\r\ntwo \r\nthree=20")},
      {"qp plain, ends in =0D", single("text/plain", "quoted-printable", "one\r\ntwo=0D")},
      {"qp plain, soft break at the end", single("text/plain", "quoted-printable", "one\r\ntwo=")},
      {"qp plain, LF line ends, lower-case escapes",
       single("text/plain", "quoted-printable", "caf=c3=a9\nline two\n")},
      {"qp html, CR right before </body>",
       single("text/html", "quoted-printable", "<p>x</p>=0D</body>")},
      {"qp html, no line break before </body>",
       single("text/html", "quoted-printable", qp(std::string(300, 'h') + "</body>\r\n"))},
      {"7bit plain, LF only body", single("text/plain", "7bit", "one\ntwo\n")},
      {"7bit plain, empty", single("text/plain", "", "")},
      {"7bit html, two </body>", single("text/html", "", "<body>a</body>b</BODY>c")},
      {"8bit html, no </body>", single("text/html", "8bit", "<p>\xE9</p>\n")},
      {"an unknown encoding", single("text/plain", "x-uuencode", "begin 644 f\r\n")},
      {"a large 7bit body, handed out in pieces",
       single("text/plain", "", std::string(3 * message::CopyRenderer::kReferenceAtLeast, 'x'))},
      {"a large base64 body already in our layout",
       single("text/plain", "base64", b64(std::string(20000, 'w')))},
      {"base64 in our layout at first, then wrapped at 64 with LF",
       single("text/plain", "base64", [&] {
         const std::string ours = b64(std::string(5700, 'k'));
         std::string flat = b64(std::string(3000, 'm'));
         std::erase(flat, '\r');
         std::erase(flat, '\n');
         std::string rest;
         for (std::size_t i = 0; i < flat.size(); i += 64) rest += flat.substr(i, 64) + "\n";
         return ours + rest;
       }())},
      {"qp plain, long text without hard line breaks goes on from its own soft break",
       single("text/plain", "quoted-printable", qp(std::string(message::kMaxReencoded + 500, 'n')))},
      {"qp html, long text without hard line breaks before </body>",
       single("text/html", "quoted-printable",
              qp("<p>" + std::string(message::kMaxReencoded + 500, 'h') + "</p></body>"))},
      {"qp plain, long text with only LF soft breaks",
       single("text/plain", "quoted-printable", [&] {
         std::string lf = qp(std::string(message::kMaxReencoded + 500, 'e'));
         std::erase(lf, '\r');
         return lf;
       }())},
      {"quoted-printable in our layout at first, then with LF line ends",
       single("text/html", "quoted-printable",
              qp(std::string(90, 'p') + "\r\n" + std::string(5000, 'q') + "\r\n") +
                  "more text=\nsoft\n</body>\n")},
      {"header: folded To:, two To:, Envelope-To:, no final line end",
       "To: a@b,\r\n c@d\r\nPrecedence: list\r\nEnvelope-To: e@f\r\n\tg@h\r\n"
       "List-ID: <l.example.org>\r\nTO : again@x\r\nX: last\r\n\r\nHi"},
      {"header: To: last, LF only", "Precedence: list\nList-ID: <l.example.org>\nTo: z@z\n\nHi\n"},
      {"header: only an Envelope-To:", "Envelope-To: e@f\r\n\r\nHi"},
      {"header: a To: field whose name ends in a no-break space",
       "To\xC2\xA0: a@b\r\nPrecedence: list\r\nList-ID: <l.example.org>\r\n\r\nHi"},
      {"header not UTF-8, the same field", "To\xC2\xA0: a@b\r\nSubject: \xE9\r\n\r\nHi"},
      {"header not UTF-8", "Subject: caf\xE9\r\nTo: a@b\r\nPrecedence: list\r\n\r\nHi"},
      {"empty message", ""},
      {"a large LF-only 7bit html body: a line feed alone after the last piece",
       single("text/html", "", std::string(5000, 'a') + "\n</body>" + std::string(5000, 'b'))},
      {"Apple Mail's fragments: a footer in the plain view and after the last HTML",
       single("multipart/alternative; boundary=a", "",
              "--a\r\nContent-Type: text/plain\r\n\r\nHi\r\n--a\r\n"
              "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
              "Content-Type: text/html\r\n\r\n<p>one</p>\r\n--m\r\nContent-Type: image/png\r\n"
              "\r\nPNG\r\n--m\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n"
              "\r\n" + b64("<p>two</p></body></html>") + "--m--\r\n--a--\r\n")},
      {"mixed: text parts before the last one stay as they are, encoded ones too",
       single("multipart/mixed; boundary=m", "",
              "--m\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                  b64(std::string(100, 'a')) +
                  "--m\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable"
                  "\r\n\r\nlower =c3=a9\r\n--m\r\nContent-Type: text/plain; name=a.txt\r\n\r\n"
                  "file\r\n--m--\r\n")},
      {"html: a trailing comment holding the tag, then the tag after the document",
       single("text/html", "quoted-printable",
              qp("<body>x</body>\r\n<!-- </body> -->\r\n</html>\r\n<!-- sent -->\r\n"))},
      {"html: a reply fragment quoting a whole document",
       single("text/html", "base64",
              b64("reply<blockquote><html><body>orig</body></html></blockquote>"))},
      {"html: a body tag with white space and content after the document",
       single("text/html", "", "<body>x</BODY \r\n></html><img src=x>\r\n")},
      {"a text part at every nesting level, beyond the limit too", [&] {
         // Levels up to kMaxMultipartDepth take footers, deeper ones not.
         std::string body;
         std::string tail;
         for (std::size_t d = 0; d <= message::kMaxMultipartDepth + 1; ++d) {
           // "x" ends each boundary so that none is the start of another.
           const std::string delimiter = "--b" + std::to_string(d) + "x";
           body += delimiter + "\r\nContent-Type: text/plain\r\n\r\nLevel\r\n" + delimiter +
                   "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(d + 1) +
                   "x\r\n\r\n";
           tail = delimiter + "--\r\n" + tail;
         }
         return single("multipart/mixed; boundary=b0x", "", body + tail);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_copies(c.message);
    expect_same_copies(c.message, kSecret, "");
  }
}

// Random messages: structure, nesting, encodings, line ends, sizes around
// the base64 group and the quoted-printable line, HTML with and without
// </body>, attachments, signed parts, headers that are not UTF-8.
class MessageMaker {
 public:
  explicit MessageMaker(unsigned seed) : rng_(seed) {}

  std::string message() {
    nl_ = chance(3) ? "\n" : "\r\n";
    std::string m;
    const int tos = pick(3);
    if (chance(25)) m += "X-Quill-Injected: 1" + nl_;
    m += "From: News <news@example.org>" + nl_;
    for (int i = 0; i < tos; ++i) {
      m += chance(3) ? "To: a@example.org," + nl_ + "\tb@example.org" + nl_ : "To: x@y" + nl_;
    }
    if (chance(4)) m += "Cc: c@example.org" + nl_;
    if (chance(4)) m += "Envelope-To: e@example.org" + nl_ + " f@example.org" + nl_;
    if (chance(25)) m += "Subject: caf\xE9" + nl_;
    if (!chance(25)) m += "Precedence: list" + nl_;
    static const std::string_view kListIds[] = {"<news.example.org>", "Q&A <q&a\"s.example.org>",
                                                "<l\xC3\xBC.example.org>", "news.example.org",
                                                "none"};
    m += "List-ID: " + std::string(kListIds[pick(static_cast<int>(std::size(kListIds)))]) + nl_;
    if (chance(2)) m += "List-Post: <mailto:post@example.org>" + nl_;
    m += "MIME-Version: 1.0" + nl_;
    m += part(0, /*top=*/true);
    return m;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int one_in) { return pick(one_in) == 0; }

  // A length near one of the boundaries the plan cuts at.
  std::size_t length() {
    static const std::size_t kNear[] = {0, 1, 2, 56, 57, 58, 75, 76, 77, 113, 114, 115, 171, 228};
    switch (pick(4)) {
      case 0:
        return kNear[pick(static_cast<int>(std::size(kNear)))];
      case 1:
        return static_cast<std::size_t>(pick(400));
      case 2:
        return 57 * static_cast<std::size_t>(1 + pick(20)) + static_cast<std::size_t>(pick(5)) - 2;
      default:
        return chance(20) ? 4096 + static_cast<std::size_t>(pick(300)) : 40;
    }
  }

  // Decoded text: lines of assorted bytes, with the line ends of the message
  // or odd ones, trailing blanks, "=" and bytes above 0x7F.
  std::string text(bool html) {
    static const std::string_view kBytes[] = {"a", "b",  " ",    "\t",  "=", "\xC3\xA9",
                                              ".", "\r", "\n",   "<",   "x", "y",
                                              "z", "0",  "\x01", "\xFF"};
    std::string t;
    const std::size_t want = length();
    while (t.size() < want) {
      if (chance(14)) {
        t += nl_;
      } else if (html && chance(40)) {
        t += chance(2) ? "</body>" : "</BODY>";
      } else {
        t += kBytes[pick(static_cast<int>(std::size(kBytes)))];
      }
    }
    if (html && chance(2)) t += std::string("</body>") + (chance(2) ? "</html>" : "");
    if (chance(2)) t += nl_;
    return t;
  }

  std::string encode(std::string_view text, std::string_view encoding) {
    if (encoding == "base64") {
      if (chance(3)) return message::encode_base64(text);
      const std::string flat = [&] {
        std::string e = message::encode_base64(text);
        std::erase(e, '\r');
        std::erase(e, '\n');
        return e;
      }();
      const std::size_t width = static_cast<std::size_t>(4 * (1 + pick(20)));
      std::string out;
      for (std::size_t i = 0; i < flat.size(); i += width) out += flat.substr(i, width) + nl_;
      if (chance(8) && !out.empty()) out[out.size() / 2] = '\v';  // does not decode
      return out;
    }
    if (encoding == "quoted-printable") {
      std::string e = message::encode_quoted_printable(text);
      if (nl_ == "\n") {
        std::string lf;
        for (std::size_t i = 0; i < e.size(); ++i) {
          if (e[i] == '\r' && i + 1 < e.size() && e[i + 1] == '\n') continue;
          lf.push_back(e[i]);
        }
        e = lf;
      }
      if (chance(3)) {
        // Lower-case escapes and trailing blanks: decoded the same, encoded
        // differently, so the plan cannot reuse the part's own bytes.
        std::transform(e.begin(), e.end(), e.begin(),
                       [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
        e.insert(0, "  " + nl_);
      }
      return e;
    }
    return std::string(text);
  }

  std::string part(int depth, bool top = false) {
    static const std::string_view kLeafTypes[] = {"text/plain; charset=utf-8",
                                                  "text/html",
                                                  "TEXT/PLAIN",
                                                  "text/html; charset=\"x\"",
                                                  "application/pdf",
                                                  "",
                                                  "text/plain",
                                                  "text/plain; charset=iso-8859-1",
                                                  "text/html; charset=windows-1251",
                                                  "text/plain; charset=Shift_JIS",
                                                  "text/plain; charset=utf-16",
                                                  "text/plain; name=\"notes.txt\""};
    static const std::string_view kEncodings[] = {
        "",          "7bit", "8bit", "base64", "quoted-printable", "BASE64", "Quoted-Printable",
        "x-uuencode"};
    std::string headers;
    std::string body;
    const int choice = depth >= 4 ? 1 : pick(top ? 3 : 4);
    if (choice == 0) {
      // Multipart, signed now and then.
      const std::string boundary =
          chance(15) ? "" : "b" + std::to_string(depth) + "_" + std::to_string(pick(100));
      static const std::string_view kSubtypes[] = {"alternative", "mixed", "related", "digest"};
      const std::string subtype =
          chance(8) ? "signed"
                    : std::string(kSubtypes[pick(static_cast<int>(std::size(kSubtypes)))]);
      headers = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"" + nl_;
      if (chance(10)) headers += "Content-Disposition: attachment" + nl_;
      if (chance(3)) body += "preamble" + nl_;
      const int children = pick(4);
      for (int i = 0; i < children; ++i) body += "--" + boundary + nl_ + part(depth + 1) + nl_;
      if (!chance(6)) body += "--" + boundary + "--" + nl_;
      if (chance(3)) body += "epilogue" + nl_;
    } else {
      const std::string_view type = kLeafTypes[pick(static_cast<int>(std::size(kLeafTypes)))];
      const std::string_view encoding = kEncodings[pick(static_cast<int>(std::size(kEncodings)))];
      if (!type.empty()) headers += "Content-Type: " + std::string(type) + nl_;
      if (!encoding.empty()) {
        headers += "Content-Transfer-Encoding: " + std::string(encoding) + nl_;
      }
      if (chance(6)) headers += "Content-Disposition: attachment; filename=\"a.txt\"" + nl_;
      if (chance(6)) headers += "Content-Disposition: inline" + nl_;
      if (chance(12)) headers += "Content-Disposition: inline; filename*=utf-8''a.txt" + nl_;
      if (!top && chance(20)) headers += "Content-Description: caf\xE9" + nl_;
      std::string folded(encoding);
      std::transform(folded.begin(), folded.end(), folded.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
      body = encode(text(type.find("html") != std::string_view::npos), folded);
    }
    return headers + nl_ + body;
  }

  std::mt19937 rng_;
  std::string nl_;
};

TEST(CopyPlan, MatchesTheReferenceOnGeneratedMessages) {
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    MessageMaker maker(seed);
    const std::string message = maker.message();
    expect_same_copies(message);
    // Every fourth one with templates too.
    if (seed % 4 == 0) {
      expect_same_copies(message, kSecret, kGateway, kTemplateForms[seed / 4 % 4]);
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace

namespace {

// The names of a copy's header fields, in order, and each field's value.
std::vector<std::pair<std::string, std::string>> header_fields(std::string_view copy) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t pos = 0;
  while (pos < copy.size()) {
    const std::size_t lf = copy.find('\n', pos);
    const std::string_view line = copy.substr(pos, lf - pos);
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') {
      fields.back().second += std::string(line);
    } else {
      const std::size_t colon = line.find(':');
      fields.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
    }
    pos = lf + 1;
  }
  return fields;
}

}  // namespace

TEST(CopyPlan, TheRewrittenFromStandsWhereTheMessagesDid) {
  const std::string message =
      "Return-Path: <ann@yahoo.com>\n"
      "From: Ann Example <ann@yahoo.com>\n"
      "X-Original-From: someone@else.example\n"
      "  folded\n"
      "To: news@lists.example.org\n"
      "Subject: hi\n"
      "Precedence: list\n"
      "List-ID: Our News <news.lists.example.org>\n"
      "List-Unsubscribe: <mailto:leave@lists.example.org>\n"
      "\n"
      "body\n";
  struct Case {
    bool footer;    // links can be signed
    bool reply_to;  // the message has a Reply-To of its own
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.footer ? "footer" : "no footer") +
                 (c.reply_to ? ", own Reply-To" : ""));
    std::string input = message;
    if (c.reply_to) input.insert(input.find("Subject:"), "Reply-To: ann@home.example\n");
    message::CopySettings settings(c.footer ? kSecret : "", kGateway);
    settings.return_path = "news-bounces@lists.example.org";
    settings.one_click_unsubscribe = true;
    settings.rewrite_from = true;
    const message::CopyPlan plan = message::plan_copies(input, settings);
    message::CopyRenderer renderer(plan);
    const Copy got = planned_copy(plan, renderer, c.footer ? kSecret : "", kGateway, "b@x");
    std::vector<std::string> names;
    for (const auto& [name, value] : header_fields(got.bytes)) names.push_back(name);
    std::vector<std::string> want = {"Return-Path", "Envelope-To", "X-Quill-Injected"};
    if (c.footer) want.insert(want.end(), {"List-Unsubscribe", "List-Unsubscribe-Post"});
    if (!c.reply_to) want.push_back("Reply-To");
    want.insert(want.end(), {"X-Original-From", "From", "To"});
    if (c.reply_to) want.push_back("Reply-To");
    want.insert(want.end(), {"Subject", "Precedence", "List-ID"});
    if (!c.footer) want.push_back("List-Unsubscribe");
    EXPECT_EQ(names, want) << got.bytes;
    for (const auto& [name, value] : header_fields(got.bytes)) {
      if (name == "From") {
        EXPECT_EQ(value, "\"Ann Example via Our News\" <news@lists.example.org>");
      }
      if (name == "X-Original-From") {
        EXPECT_EQ(value, "Ann Example <ann@yahoo.com>");
      }
      if (name == "Reply-To") {
        EXPECT_EQ(value, c.reply_to ? "ann@home.example" : "Ann Example <ann@yahoo.com>");
      }
    }
  }
}
