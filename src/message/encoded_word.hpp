// RFC 2047 encoded words in a header phrase (a display name): reading one
// into UTF-8, and writing UTF-8 text as "=?utf-8?q?...?=" words.
//
// Failures: a word that is not well formed, names a charset we cannot read
// (anything but UTF-8, US-ASCII and the single-byte charsets of
// charset.hpp) or decodes to bytes that are not valid UTF-8 is no encoded
// word: nothing, and the caller keeps its text as it stands.
//
// Limits: none; one pass over the word. Each written word is at most
// kMaxEncodedWord characters and never splits a UTF-8 character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace message {

// RFC 2047's bound on one encoded word.
inline constexpr std::size_t kMaxEncodedWord = 75;

// The UTF-8 text of one encoded word "=?charset?B|Q?text?=" (a language
// suffix "*en" on the charset allowed), or nothing (see above).
std::optional<std::string> decode_encoded_word(std::string_view word);

// `text` (UTF-8) as "=?utf-8?q?...?=" words for a phrase: letters, digits
// and "!*+-/" stand as they are, a space as "_", every other byte as "=XX".
// Each word is at most `max_word` characters (at least 16). The caller
// separates the words with white space (a fold, for instance); readers join
// them without it.
std::vector<std::string> encode_phrase_words(std::string_view text,
                                             std::size_t max_word = kMaxEncodedWord);

}  // namespace message
