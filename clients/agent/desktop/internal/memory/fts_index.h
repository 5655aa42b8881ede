// The full-text index of sealed values. When a fact's object or an episode's
// content is stored sealed, its full-text column holds one keyed digest per
// word (Crypto::IndexDigest) instead of the words, so the file never holds
// the text in the clear and search still finds equal words. Words are split
// by the full-text tables' own tokenizer (SQLite's unicode61, reached through
// the FTS5 C API), so matching and rank are those of the plain index.
//
// Stated limitation: equal words give equal digests, so repetition and word
// frequency stay visible to whoever holds the file; the words do not. After a
// change of secret, values sealed under the old key are no longer found by
// their words.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_FTS_INDEX_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_FTS_INDEX_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/sqlite/connection.h"
#include "clients/agent/desktop/internal/memory/crypto.h"

namespace desktop::memory {

// The tokens unicode61 makes of `text`, case-folded and without diacritics.
base::Result<std::vector<std::string>> IndexTokens(base::sqlite::Connection& conn,
                                                   std::string_view text);

// The digests of the text's tokens joined by single blanks.
base::Result<std::string> DigestIndexText(base::sqlite::Connection& conn, const Crypto& crypto,
                                          std::string_view text);

// True when every token of the text is 32 lower-case hex digits: a column
// already in digest form (empty text included).
bool LooksDigested(std::string_view text);

// The digest form a full-text column should hold for a sealed value: the
// digests of the opened value's words, or, when the value does not open under
// this cipher, of the words the column still holds in the clear; a column
// already in digest form that cannot be refreshed is returned unchanged.
base::Result<std::string> SealedIndexText(base::sqlite::Connection& conn, const Crypto& crypto,
                                          std::string_view sealed, std::string_view column);

// FtsQuery of the tokens; with a cipher each token is looked up in both
// forms, "(Math OR \"digest\")", a token the tokenizer splits becoming a
// phrase of digests.
base::Result<std::string> IndexQuery(base::sqlite::Connection& conn, const Crypto* crypto,
                                     const std::vector<std::string>& tokens, std::string_view op);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_FTS_INDEX_H_
