#include "clients/agent/desktop/internal/note/note.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace desktop::note {
namespace {

using ::testing::StartsWith;

TEST(NormalizeModeTest, TrimsLowerCasesAndDefaultsToBoth) {
  struct Case {
    const char* given;
    const char* mode;  // empty: fails with `error`
    const char* error;
  };
  const Case cases[] = {
      {"", "both", ""},
      {"  \t", "both", ""},
      {"NOTE", "note", ""},
      {" Slide\n", "slide", ""},
      {"both", "both", ""},
      {"slides", "", R"(mode must be one of note | slide | both, got "slides")"},
      {" page\t", "", R"(mode must be one of note | slide | both, got " page\t")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    base::Result<Mode> mode = NormalizeMode(c.given);
    if (*c.mode != '\0') {
      ASSERT_TRUE(mode.has_value()) << mode.error().message();
      EXPECT_EQ(*mode, c.mode);
    } else {
      ASSERT_FALSE(mode.has_value());
      EXPECT_EQ(mode.error().message(), c.error);
    }
  }
}

TEST(IsValidNoteIdTest, OnlyLowerCaseUuids) {
  EXPECT_TRUE(IsValidNoteId("0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b"));
  for (const char* id :
       {"0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "0f8e2c1a3b4d4e5f8a9b0c1d2e3f4a5b",
        "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5", "../8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b",
        "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5g", "", "drafts",
        "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b\n"}) {
    EXPECT_FALSE(IsValidNoteId(id)) << id;
  }
}

TEST(DecodeMetaTest, ReadsWhatEncodeMetaWrites) {
  Note note{.id = "0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b",
            .title = "T <b>",
            .syllabus_id = 18446744073709551615u,
            .syllabus_name = "S",
            .chapter_id = 3,
            .chapter_name = "C",
            .mode = "note",
            .created_at = base::text::Time(std::chrono::nanoseconds(1'700'000'000'123'456'789)),
            .updated_at = base::text::Time(std::chrono::seconds(1'700'000'100))};
  base::Result<Note> read = DecodeMeta(EncodeMeta(note));
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(*read, note);
}

TEST(DecodeMetaTest, KeysIgnoreCaseNullIsEmptyWrongTypesFail) {
  base::Result<Note> loose =
      DecodeMeta(R"({"ID":"x","Title":null,"chapterid":4,"extra":[1],"createdAt":null})");
  ASSERT_TRUE(loose.has_value()) << loose.error().message();
  EXPECT_EQ(loose->id, "x");
  EXPECT_EQ(loose->title, "");
  EXPECT_EQ(loose->chapter_id, 4u);

  for (const char* text : {R"({"syllabusId":-1})", R"({"chapterId":1.5})", R"({"title":3})",
                           R"({"createdAt":"yesterday"})", R"({"updatedAt":5})", "[1]", "{"}) {
    EXPECT_FALSE(DecodeMeta(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace desktop::note
