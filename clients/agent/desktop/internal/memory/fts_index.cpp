/*
 * Converts text into the keyed digest form of a full-text column and builds queries that match it.
 * IndexTokens borrows the tokenizer from the SQLite connection, and DigestIndexText replaces each
 * token with its digest, keeping the order. SealedIndexText uses that for stored columns and
 * IndexQuery for search terms, so the two sides meet only when they share a key and a tokenizer.
 * Nothing is cached between calls.
 */
#include "clients/agent/desktop/internal/memory/fts_index.h"

#include <sqlite3.h>

#include "clients/agent/desktop/internal/memory/search_text.h"

namespace desktop::memory {

using base::Fail;
using base::Result;

namespace {

// Has to equal the length of what Crypto::IndexDigest returns, or LooksDigested would not
// recognise finished columns.
constexpr size_t kDigestHexDigits = 32;

fts5_api* Fts5Api(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  // The fts5() function writes the API address through this bound pointer, and only if the type
  // string matches exactly. On any failure api stays null, which the caller checks.
  sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api;
}

int CollectToken(void* out, int /*flags*/, const char* token, int size, int /*start*/,
                 int /*end*/) {
  // The token is given by pointer and length, without relying on a terminator, so its bytes are
  // copied out.
  static_cast<std::vector<std::string>*>(out)->emplace_back(token, static_cast<size_t>(size));
  return SQLITE_OK;
}

bool IsDigest(std::string_view token) {
  if (token.size() != kDigestHexDigits) return false;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<std::string>> IndexTokens(base::sqlite::Connection& conn,
                                             std::string_view text) {
  fts5_api* api = Fts5Api(conn.handle());
  if (api == nullptr) return Fail("fts5 tokenizer: no fts5 api");
  void* user_data = nullptr;
  fts5_tokenizer methods{};
  if (api->xFindTokenizer(api, "unicode61", &user_data, &methods) != SQLITE_OK) {
    return Fail("fts5 tokenizer: unicode61 not found");
  }
  Fts5Tokenizer* tokenizer = nullptr;
  // No arguments are passed, so unicode61 runs with its default options.
  if (methods.xCreate(user_data, nullptr, 0, &tokenizer) != SQLITE_OK) {
    return Fail("fts5 tokenizer: create failed");
  }
  std::vector<std::string> tokens;
  int rc = methods.xTokenize(tokenizer, &tokens, FTS5_TOKENIZE_DOCUMENT, text.data(),
                             static_cast<int>(text.size()), CollectToken);
  // Freed before rc is checked, so a failed run releases the tokenizer too.
  methods.xDelete(tokenizer);
  if (rc != SQLITE_OK) return Fail("fts5 tokenizer: tokenize failed");
  return tokens;
}

Result<std::string> DigestIndexText(base::sqlite::Connection& conn, const Crypto& crypto,
                                    std::string_view text) {
  ASSIGN_OR_RETURN(std::vector<std::string> tokens, IndexTokens(conn, text));
  std::string out;
  // Each digest needs 33 bytes with its blank: three tokens reserve 99 and use 98.
  out.reserve(tokens.size() * (kDigestHexDigits + 1));
  for (const std::string& token : tokens) {
    if (!out.empty()) out += ' ';
    out += crypto.IndexDigest(token);
  }
  return out;
}

bool LooksDigested(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    // Trailing blanks leave i equal to start, and that empty piece must not count as a bad token.
    if (i > start && !IsDigest(text.substr(start, i - start))) return false;
  }
  return true;
}

Result<std::string> SealedIndexText(base::sqlite::Connection& conn, const Crypto& crypto,
                                    std::string_view sealed, std::string_view column) {
  if (Result<std::string> plain = crypto.Decrypt(sealed); plain.has_value()) {
    return DigestIndexText(conn, crypto, *plain);
  }
  // Digesting a digest would index the hex string as a word, and searches would stop matching.
  if (LooksDigested(column)) return std::string(column);
  return DigestIndexText(conn, crypto, column);
}

Result<std::string> IndexQuery(base::sqlite::Connection& conn, const Crypto* crypto,
                               const std::vector<std::string>& tokens, std::string_view op) {
  if (crypto == nullptr) return FtsQuery(tokens, op);
  std::vector<std::string> terms;
  terms.reserve(tokens.size());
  for (const std::string& token : tokens) {
    ASSIGN_OR_RETURN(std::string digests, DigestIndexText(conn, *crypto, token));
    // A token without any word for the tokenizer stays as it is: it matches
    // in neither form.
    terms.push_back(digests.empty() ? token : "(" + token + " OR \"" + digests + "\")");
  }
  return FtsQuery(terms, op);
}

}  // namespace desktop::memory
