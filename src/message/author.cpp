#include "message/author.hpp"

#include <vector>

#include "base/text.hpp"
#include "message/encoded_word.hpp"
#include "message/raw.hpp"

namespace message {

namespace {

enum class Kind { kAtom, kQuoted, kSpecial, kLiteral };

struct Token {
  Kind kind;
  std::string text;  // kQuoted: the content, escapes removed; kSpecial: the one character
};

bool is_special(char c) {
  return std::string_view("<>@,:;.[]").find(c) != std::string_view::npos;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Cuts a value into tokens; comments are dropped, the last one kept in
// `comment`. False when a quote, comment or literal is left open.
bool tokenize(std::string_view s, std::vector<Token>& out, std::string& comment) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '(') {
      std::size_t depth = 0;
      std::string text;
      for (; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
          text.push_back(s[++i]);
          continue;
        }
        if (s[i] == '(' && depth++ == 0) continue;
        if (s[i] == ')' && --depth == 0) break;
        text.push_back(s[i]);
      }
      if (depth != 0) return false;
      ++i;
      comment = std::string(base::trim(text));
    } else if (c == '"') {
      std::string text;
      ++i;
      bool closed = false;
      for (; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
          text.push_back(s[++i]);
        } else if (s[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          text.push_back(s[i]);
        }
      }
      if (!closed) return false;
      out.push_back({Kind::kQuoted, std::move(text)});
    } else if (c == '[') {
      const std::size_t close = s.find(']', i);
      if (close == std::string_view::npos) return false;
      out.push_back({Kind::kLiteral, std::string(s.substr(i, close + 1 - i))});
      i = close + 1;
    } else if (is_special(c) || c == ')') {
      out.push_back({Kind::kSpecial, std::string(1, c)});
      ++i;
    } else {
      const std::size_t start = i;
      while (i < s.size() && !is_space(s[i]) && !is_special(s[i]) && s[i] != '(' && s[i] != ')' &&
             s[i] != '"') {
        ++i;
      }
      out.push_back({Kind::kAtom, std::string(s.substr(start, i - start))});
    }
  }
  return true;
}

bool is_special(const Token& t, char c) {
  return t.kind == Kind::kSpecial && t.text[0] == c;
}

// The display name of phrase tokens: words joined by one space, encoded
// words decoded and joined without the space between two of them, a dot
// kept against the word before it.
std::string phrase_text(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
  std::string out;
  bool last_encoded = false;
  for (std::size_t i = begin; i < end; ++i) {
    const Token& t = tokens[i];
    if (is_special(t, '.')) {
      out += '.';
      continue;
    }
    std::optional<std::string> decoded;
    if (t.kind == Kind::kAtom) decoded = decode_encoded_word(t.text);
    if (!out.empty() && !(decoded && last_encoded)) out += ' ';
    out += decoded ? *decoded : t.text;
    last_encoded = decoded.has_value();
  }
  return out;
}

bool is_label(std::string_view s) {
  if (s.empty() || s.front() == '-' || s.back() == '-') return false;
  for (const char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || static_cast<unsigned char>(c) >= 0x80;
    if (!ok) return false;
  }
  return true;
}

// local-part "@" domain from the tokens of an addr-spec.
base::Result<Author> address_of(const std::vector<Token>& tokens, std::size_t begin,
                                std::size_t end) {
  using R = base::Result<Author>;
  std::size_t at = end;
  for (std::size_t i = begin; i < end; ++i) {
    if (is_special(tokens[i], '@')) at = i;
  }
  if (at == end || at == begin || at + 1 == end)
    return R::failure(std::string(kReasonFromUnreadable));
  Author a;
  for (std::size_t i = begin; i < at; ++i) {
    const Token& t = tokens[i];
    if (t.kind == Kind::kAtom || is_special(t, '.')) {
      a.address += t.text;
    } else if (t.kind == Kind::kQuoted) {
      a.address += '"';
      for (const char c : t.text) {
        if (c == '"' || c == '\\') a.address += '\\';
        a.address += c;
      }
      a.address += '"';
    } else {
      return R::failure(std::string(kReasonFromUnreadable));
    }
  }
  for (std::size_t i = at + 1; i < end; ++i) {
    const Token& t = tokens[i];
    const bool want_label = (i - at) % 2 == 1;
    if (want_label ? (t.kind != Kind::kAtom || !is_label(t.text)) : !is_special(t, '.')) {
      return R::failure(std::string(kReasonFromUnreadable));
    }
    a.domain += t.text;
  }
  if ((end - at) % 2 != 0) return R::failure(std::string(kReasonFromUnreadable));  // ends in "."
  a.address += '@';
  a.address += a.domain;
  return a;
}

}  // namespace

base::Result<Author> parse_author(std::string_view from_value) {
  using R = base::Result<Author>;
  std::vector<Token> tokens;
  std::string comment;
  if (!tokenize(from_value, tokens, comment)) return R::failure(std::string(kReasonFromUnreadable));
  std::size_t begin = 0;
  // A group ("Team: a@x.example, b@y.example;"): its first member.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (is_special(tokens[i], '<') || is_special(tokens[i], '@')) break;
    if (is_special(tokens[i], ':')) {
      begin = i + 1;
      break;
    }
  }
  // The first mailbox ends at a "," (or the group's ";") outside "<...>".
  std::size_t end = tokens.size();
  std::size_t open = end;
  std::size_t close = end;
  for (std::size_t i = begin; i < tokens.size(); ++i) {
    if (is_special(tokens[i], '<') && open == tokens.size()) open = i;
    if (is_special(tokens[i], '>') && open != tokens.size() && close == tokens.size()) close = i;
    const bool inside = open != tokens.size() && close == tokens.size();
    if (!inside && (is_special(tokens[i], ',') || is_special(tokens[i], ';'))) {
      end = i;
      break;
    }
  }
  if (open == tokens.size()) {
    base::Result<Author> a = address_of(tokens, begin, end);
    if (a.ok()) a.value().name = comment;
    return a;
  }
  if (close == tokens.size() || close > end) return R::failure(std::string(kReasonFromUnreadable));
  std::size_t addr_begin = open + 1;
  // An obsolete route ("<@relay.example:a@x.example>") goes.
  if (addr_begin < close && is_special(tokens[addr_begin], '@')) {
    while (addr_begin < close && !is_special(tokens[addr_begin], ':')) ++addr_begin;
    ++addr_begin;
  }
  base::Result<Author> a = address_of(tokens, addr_begin, close);
  if (a.ok()) a.value().name = phrase_text(tokens, begin, open);
  return a;
}

base::Result<Author> read_author(std::string_view header_text) {
  const std::optional<std::string> from = find_header(header_text, "From");
  if (!from) return base::Result<Author>::failure(std::string(kReasonNoFrom));
  return parse_author(*from);
}

std::string list_id_phrase(std::string_view list_id_value) {
  const std::size_t open = list_id_value.rfind('<');
  if (open == std::string_view::npos) return {};
  std::vector<Token> tokens;
  std::string comment;
  if (!tokenize(list_id_value.substr(0, open), tokens, comment)) return {};
  return phrase_text(tokens, 0, tokens.size());
}

}  // namespace message
