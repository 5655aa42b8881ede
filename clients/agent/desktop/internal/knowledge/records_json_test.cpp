#include "clients/agent/desktop/internal/knowledge/records_json.h"

#include <gtest/gtest.h>

#include "base/json/writer.h"

namespace desktop::knowledge {
namespace {

TEST(RecordsJsonTest, KeysInFieldOrderWithEmptyOnesLeftOut) {
  Document d;
  d.id = "d1";
  d.name = "Bio";
  d.file_path = "/x/bio.pdf";
  d.storage_path = "";
  d.doc_type = "textbook";
  d.content_type = ".pdf";
  d.status = "indexed";
  d.created_at = base::text::Time(std::chrono::seconds(1704164645));
  d.updated_at = d.created_at + std::chrono::nanoseconds(500);
  EXPECT_EQ(base::json::Write(ToJson(d)),
            R"({"id":"d1","name":"Bio","file_path":"/x/bio.pdf","storage_path":"",)"
            R"("doc_type":"textbook","content_type":".pdf","status":"indexed",)"
            R"("created_at":"2024-01-02T03:04:05Z","updated_at":"2024-01-02T03:04:05.0000005Z"})");

  EXPECT_EQ(base::json::Write(ToJson(Citation{"Bio", "textbook", "", 0, "t"})),
            R"({"document_name":"Bio","document_type":"textbook","text":"t"})");
  EXPECT_EQ(
      base::json::Write(ToJson(Citation{"N", "notes", "Cells", 4, "t"})),
      R"({"document_name":"N","document_type":"notes","section":"Cells","page":4,"text":"t"})");

  KBStats s;
  s.avg_chunk_size = 9.5;
  s.index_type = "sifta_hybrid";
  EXPECT_EQ(
      base::json::Write(ToJson(s)),
      R"({"document_count":0,"chunk_count":0,"avg_chunk_size":9.5,"index_type":"sifta_hybrid",)"
      R"("embedding_model":"","embedding_dimension":0,"failed_documents":[]})");
}

}  // namespace
}  // namespace desktop::knowledge
