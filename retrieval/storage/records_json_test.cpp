// The records' JSON form.
#include "retrieval/storage/records_json.h"

#include <gtest/gtest.h>

#include "base/json/writer.h"

namespace retrieval::storage {
namespace {

// A whole number of seconds, 2024-03-05T06:07:09Z, so its text has no fraction.
const Time kTime{std::chrono::seconds(1709618829)};

TEST(RecordsJsonTest, DocumentLeavesOutEmptyOptionalFields) {
  Document d{.id = "d1",
             .name = "a.md",
             .file_path = "/a.md",
             .doc_type = "notes",
             .content_type = ".md",
             .status = "indexed",
             .created_at = kTime,
             .updated_at = kTime + std::chrono::nanoseconds(500)};
  // The update time is 500 ns later: as nine digits that is 000000500, and the trailing zeros are
  // dropped to give .0000005. The unset storage path and error text must not appear at all.
  EXPECT_EQ(base::json::Write(ToJson(d)),
            R"({"id":"d1","name":"a.md","file_path":"/a.md","doc_type":"notes",)"
            R"("content_type":".md","status":"indexed","created_at":"2024-03-05T06:07:09Z",)"
            R"("updated_at":"2024-03-05T06:07:09.0000005Z"})");
  d.storage_path = "/s";
  d.error = "boom";
  std::string full = base::json::Write(ToJson(d));
  // Each searched piece includes the key before it, so the optional field's place is checked along
  // with its presence.
  EXPECT_NE(full.find(R"("file_path":"/a.md","storage_path":"/s")"), std::string::npos) << full;
  EXPECT_NE(full.find(R"("status":"indexed","error":"boom")"), std::string::npos) << full;
}

TEST(RecordsJsonTest, ChunkWritesShortestFloatsAndOptionalFields) {
  Chunk c{.id = "d1-c0",
          .document_id = "d1",
          .text = "x",
          .index = 3,
          .embedding = {0.1f, -2.0f, 1e-7f},
          .created_at = kTime};
  // The three components cover a value that is inexact in binary, a whole number written without
  // ".0", and a small one in exponent form. The unset page and section must be missing.
  EXPECT_EQ(base::json::Write(ToJson(c)),
            R"({"id":"d1-c0","document_id":"d1","text":"x","index":3,)"
            R"("embedding":[0.1,-2,1e-7],"created_at":"2024-03-05T06:07:09Z"})");
  // Swaps the optional fields round: the vector goes and the page and section come, so each of the
  // three is seen both present and absent.
  c.embedding.clear();
  c.page = 2;
  c.section = "Intro";
  // The chunk is nested under its own key with the same omissions as when written alone.
  EXPECT_EQ(base::json::Write(ToJson(SearchResult{c, 0.5})),
            R"({"chunk":{"id":"d1-c0","document_id":"d1","text":"x","index":3,"page":2,)"
            R"("section":"Intro","created_at":"2024-03-05T06:07:09Z"},"score":0.5})");
}

TEST(RecordsJsonTest, WikiRecords) {
  EXPECT_EQ(base::json::Write(ToJson(WikiEntry{.id = "e",
                                               .index_id = "i",
                                               .title = "t",
                                               .body = "b",
                                               .created_at = kTime,
                                               .updated_at = kTime})),
            R"({"id":"e","index_id":"i","title":"t","body":"b",)"
            R"("created_at":"2024-03-05T06:07:09Z","updated_at":"2024-03-05T06:07:09Z"})");
  // The description is left unset here and still has to appear as an empty string.
  EXPECT_EQ(base::json::Write(ToJson(
                WikiIndex{.id = "i", .title = "t", .created_at = kTime, .updated_at = kTime})),
            R"({"id":"i","title":"t","description":"",)"
            R"("created_at":"2024-03-05T06:07:09Z","updated_at":"2024-03-05T06:07:09Z"})");
}

}  // namespace
}  // namespace retrieval::storage
