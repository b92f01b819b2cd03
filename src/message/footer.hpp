// The footer texts every rewritten text part gets: a plain form for
// text/plain and an HTML form for text/html, both naming the recipient, the
// list identity and the unsubscribe link.
//
// Failures: none. Values are inserted as their bytes, UTF-8 as they come;
// writing the footer in a part's charset is charset.hpp's work. Lines end with a bare LF; the
// text-part rewriter decides how they are written into the part.
#pragma once

#include <string>
#include <string_view>

namespace message {

// `text` with "&", "<", ">", '"' and "'" replaced by "&amp;", "&lt;", "&gt;",
// "&quot;" and "&#39;", so a value is safe inside text and inside an
// attribute quoted either way. An existing entity is escaped once more; all
// other bytes stay as they are.
std::string html_escape(std::string_view text);
// The same, appended to `out`.
void append_html_escaped(std::string& out, std::string_view text);

// "-- ", the subscription line and the unsubscribe line, each ending in LF.
// The values are inserted unescaped.
std::string render_text_footer(std::string_view recipient, std::string_view list_identity,
                               std::string_view link);

// Five lines of HTML, each ending in LF: a rule, a paragraph naming recipient
// and list, and the unsubscribe anchor. Every value, the link too, passes
// through html_escape.
std::string render_html_footer(std::string_view recipient, std::string_view list_identity,
                               std::string_view link);

// The same two footers appended to `out`, whose room is then reused from one
// recipient to the next.
void append_text_footer(std::string& out, std::string_view recipient,
                        std::string_view list_identity, std::string_view link);
void append_html_footer(std::string& out, std::string_view recipient,
                        std::string_view list_identity, std::string_view link);

}  // namespace message
