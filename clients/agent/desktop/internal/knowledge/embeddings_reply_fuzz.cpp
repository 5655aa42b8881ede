// Embeddings reply bodies in, vectors out: decoding never crashes and gives
// one vector per text asked for. The first byte is the number of texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "clients/agent/desktop/internal/knowledge/openai_embedder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t texts = data[0] % 8;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto vectors = desktop::knowledge::DecodeEmbeddingsReply(body, texts);
  if (vectors && vectors->size() != texts) {
    std::fprintf(stderr, "%zu vectors for %zu texts\n", vectors->size(), texts);
    std::abort();
  }
  return 0;
}
