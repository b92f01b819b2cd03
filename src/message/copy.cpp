#include "message/copy.hpp"

#include <optional>

#include "base/text.hpp"
#include "message/delimiter.hpp"
#include "message/raw.hpp"
#include "message/reasons.hpp"
#include "message/text_part.hpp"

namespace message {

PartFacts read_part_facts(std::string_view header_text) {
  PartFacts facts;
  facts.type = parse_content_type(find_header(header_text, "Content-Type").value_or(""));
  const std::optional<std::string> encoding = find_header(header_text, "Content-Transfer-Encoding");
  facts.encoding = encoding.has_value() ? base::ascii_fold(*encoding) : "7bit";
  // A footer appended to an attached file (.txt, .csv, .patch) corrupts it.
  const std::optional<std::string> disposition = find_header(header_text, "Content-Disposition");
  facts.attachment =
      disposition.has_value() &&
      base::ascii_iequals(
          base::trim(std::string_view(*disposition).substr(0, disposition->find(';'))),
          "attachment");
  return facts;
}

bool is_signed(const ContentType& type) {
  return type.media_type.starts_with("multipart/signed");
}

namespace {

struct Footer {
  std::string_view recipient;
  std::string_view list_identity;
  std::string_view link;
};

void walk_multipart(std::string_view body, std::string_view boundary, const Footer& footer,
                    std::size_t depth, std::string& out);

// Appends the new body of one part, or its old body when the part must stay
// as it is.
void rewrite_part_body(const PartFacts& facts, std::string_view body, const Footer& footer,
                       std::size_t depth, std::string& out) {
  const std::string& media = facts.type.media_type;
  if (!facts.attachment) {
    if (media.starts_with("multipart/")) {
      const auto boundary = facts.type.params.find("boundary");
      if (boundary != facts.type.params.end() && !is_signed(facts.type) &&
          depth < kMaxMultipartDepth) {
        walk_multipart(body, boundary->second, footer, depth + 1, out);
        return;
      }
    } else if (media.starts_with("text/plain") || media.starts_with("text/html")) {
      const TextKind kind = media.starts_with("text/plain") ? TextKind::kPlain : TextKind::kHtml;
      out.append(rewrite_text_part(body, kind, facts.encoding, footer.recipient,
                                   footer.list_identity, footer.link));
      return;
    }
  }
  out.append(body);
}

// `depth` is the nesting level of `body`, 1 for the message's own body.
void walk_multipart(std::string_view body, std::string_view boundary, const Footer& footer,
                    std::size_t depth, std::string& out) {
  std::string delimiter;
  delimiter.reserve(boundary.size() + 2);
  delimiter.append("--");
  delimiter.append(boundary);
  const std::vector<std::size_t> offsets = find_delimiters(body, delimiter);
  if (offsets.empty()) {
    out.append(body);
    return;
  }

  out.append(body.substr(0, offsets[0]));  // preamble
  std::size_t mark = offsets[0];
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const std::size_t after = offsets[k] + delimiter.size();
    if (body.substr(after, 2) == "--") {
      out.append(body.substr(mark));  // closing delimiter line and epilogue
      return;
    }
    const std::size_t range_end = k + 1 < offsets.size() ? offsets[k + 1] : body.size();
    const std::size_t lf = body.substr(0, range_end).find('\n', after);
    const std::size_t range_start = lf == std::string_view::npos ? range_end : lf + 1;
    out.append(body.substr(mark, range_start - mark));  // the delimiter line
    mark = range_end;

    const std::string_view range = body.substr(range_start, range_end - range_start);
    const MessageSplit split = split_message(range);
    const std::string_view header = range.substr(0, split.header_end);
    if (!base::is_valid_utf8(header)) {
      out.append(range);
      continue;
    }
    out.append(range.substr(0, split.body_start));  // header and separator as they stood
    rewrite_part_body(read_part_facts(header), range.substr(split.body_start), footer, depth, out);
  }
}

}  // namespace

base::Result<std::string> inject_footer(std::string_view header_text, std::string_view body,
                                        std::string_view recipient, std::string_view list_identity,
                                        std::string_view link) {
  using R = base::Result<std::string>;
  const PartFacts facts = read_part_facts(header_text);
  const std::string& media = facts.type.media_type;
  const Footer footer{recipient, list_identity, link};

  std::string out;
  bool rewritten = false;
  if (media.empty() || media.starts_with("text/plain") || media.starts_with("text/html")) {
    if (!facts.attachment) {
      const TextKind kind = media.starts_with("text/html") ? TextKind::kHtml : TextKind::kPlain;
      out = rewrite_text_part(body, kind, facts.encoding, recipient, list_identity, link);
      rewritten = true;
    }
  } else if (media.starts_with("multipart/")) {
    const auto boundary = facts.type.params.find("boundary");
    if (boundary == facts.type.params.end()) return R::failure(std::string(kReasonNoBoundary));
    if (!facts.attachment && !is_signed(facts.type)) {
      out.reserve(body.size() + body.size() / 8 + 4096);
      walk_multipart(body, boundary->second, footer, 1, out);
      rewritten = true;
    }
  } else {
    std::string reason(kReasonUnsupportedMimePrefix);
    reason.append(media);
    return R::failure(std::move(reason));
  }
  // The copy is the same either way; the log must not claim a footer.
  if (!rewritten || out == body) return R::failure(std::string(kReasonNoFooterPlaced));
  return out;
}

std::string rewrite_multipart(std::string_view body, std::string_view boundary,
                              std::string_view recipient, std::string_view list_identity,
                              std::string_view link) {
  std::string out;
  out.reserve(body.size() + body.size() / 8 + 4096);
  walk_multipart(body, boundary, Footer{recipient, list_identity, link}, 1, out);
  return out;
}

std::string finish_header(std::string_view header_block, std::string_view recipient) {
  const bool utf8 = base::is_valid_utf8(header_block);
  std::string out;
  out.reserve(header_block.size() + recipient.size() + 8);
  // On while the lines of a replaced or removed field are being passed over.
  bool dropping = false;
  std::size_t pos = 0;
  while (pos < header_block.size()) {
    const std::size_t lf = header_block.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? header_block.size() : lf + 1;
    const std::string_view line = header_block.substr(pos, end - pos);
    pos = end;
    if (dropping && (line.front() == ' ' || line.front() == '\t')) continue;
    dropping = false;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view raw_name = line.substr(0, colon);
      const std::string_view name = utf8 ? base::trim(raw_name) : base::trim_ascii(raw_name);
      if (base::ascii_iequals(name, "to")) {
        out.append("To: ");
        out.append(recipient);
        out.append("\r\n");
        dropping = true;
        continue;
      }
      // The server takes a file's recipients from its Envelope-To fields when
      // it has any; only the one assemble_copy writes may remain.
      if (base::ascii_iequals(name, "envelope-to")) {
        dropping = true;
        continue;
      }
    }
    out.append(line);
  }
  if (out.empty() || out.back() != '\n') out.append("\r\n");
  return out;
}

std::string assemble_copy(std::string_view finished_header, std::string_view recipient,
                          std::string_view body) {
  constexpr std::string_view kEnvelopeTo = "Envelope-To: ";
  constexpr std::string_view kMarkerLine = "X-Quill-Injected: 1\r\n";
  std::string copy;
  copy.reserve(finished_header.size() + kEnvelopeTo.size() + recipient.size() + 2 +
               kMarkerLine.size() + 2 + body.size());
  copy.append(finished_header);
  copy.append(kEnvelopeTo);
  copy.append(recipient);
  copy.append("\r\n");
  copy.append(kMarkerLine);
  copy.append("\r\n");
  copy.append(body);
  return copy;
}

}  // namespace message
