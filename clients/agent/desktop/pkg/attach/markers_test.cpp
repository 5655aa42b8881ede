/*
 * Checks that image markers are built, found and rewritten as viewed, and that other text passes
 * through untouched. Several tests feed the rewritten text back in, because a marker once marked
 * viewed must neither be found nor be changed again.
 */
#include "clients/agent/desktop/pkg/attach/markers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop::attach {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MarkersTest, Builders) {
  EXPECT_EQ(ImageMarker("/tmp/a.png"), "[image: /tmp/a.png]");
  EXPECT_EQ(FileMarker("C:\\docs\\b.pdf"), "[file: C:\\docs\\b.pdf]");
}

TEST(MarkersTest, FindImageMarkersTable) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> want;
  };
  // "[image: ]" leaves an empty path between prefix and bracket, so it is no marker.
  // "[image:/a.png]" fails because the blank after the colon belongs to the prefix. In the
  // carriage return row the line is split at the line feed, and trimming removes the "\r" left at
  // its end.
  for (const Case& c : {
           Case{"plain marker", "[image: /a.png]", {"/a.png"}},
           Case{"blanks around, Windows path",
                "  [image: C:\\Users\\me\\a b.png]  ",
                {"C:\\Users\\me\\a b.png"}},
           Case{"viewed is skipped", "[image: /a.png | viewed]", {}},
           Case{"only prefix and bracket", "[image: ]", {}},
           Case{"blank path", "[image:    ]", {}},
           Case{"mid-sentence", "look at [image: /a.png] please", {}},
           Case{"file marker", "[file: /a.pdf]", {}},
           Case{"no blank after colon", "[image:/a.png]", {}},
           Case{"extra blanks inside", "[image:   /a.png  ]", {"/a.png"}},
           Case{"carriage return", "[image: /a.png]\r\ntext", {"/a.png"}},
           Case{"order and repeats",
                "hi\n[image: /1.png]\n[file: /x]\n[image: /2.png | viewed]\n[image: /1.png]\n"
                "\t[image: /3.png]",
                {"/1.png", "/1.png", "/3.png"}},
           Case{"tab and full-width space are white space", "\t[image: /a.png]\u3000", {"/a.png"}},
           Case{"empty text", "", {}},
       }) {
    // Vector equality also checks order and repeats, so "/1.png" must come back twice.
    EXPECT_EQ(FindImageMarkers(c.text), c.want) << c.label;
  }
}

TEST(MarkersTest, StubViewedKeepsWhiteSpaceAroundTheMarker) {
  std::string text = "  [image: C:\\a.png]  ";
  Stubbed once = StubViewed(text);
  EXPECT_TRUE(once.changed);
  EXPECT_EQ(once.text, "  [image: C:\\a.png | viewed]  ");
  EXPECT_THAT(FindImageMarkers(once.text), IsEmpty());

  // The path now ends in " | viewed", so the second pass copies the line as ordinary text and
  // leaves changed false.
  Stubbed twice = StubViewed(once.text);
  EXPECT_FALSE(twice.changed);
  EXPECT_EQ(twice.text, once.text);
}

TEST(MarkersTest, StubViewedRewritesOnlyUnviewedMarkerLines) {
  std::string text =
      "please compare\r\n"
      "[image: /1.png]\r\n"
      "[image: /2.png | viewed]\n"
      "[file: /doc.txt]\n"
      "inline [image: /3.png] stays\n"
      "[image: /1.png]";
  // Mixes both line endings and ends without a line feed. Each "\r" must survive behind its
  // rewritten bracket, and no line feed may be added after the last marker.
  Stubbed s = StubViewed(text);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.text,
            "please compare\r\n"
            "[image: /1.png | viewed]\r\n"
            "[image: /2.png | viewed]\n"
            "[file: /doc.txt]\n"
            "inline [image: /3.png] stays\n"
            "[image: /1.png | viewed]");
}

TEST(MarkersTest, StubViewedOnMarkerWithBlanksInsideBrackets) {
  // The prefix, the trimmed path and "]" never occur together in this line;
  // it is rewritten into the viewed form so the image is not sent again.
  Stubbed s = StubViewed(" [image:   /a.png  ]\n");
  EXPECT_TRUE(s.changed);
  // The blank before the marker is copied from the line, while those inside the brackets go with
  // the trimmed path. The text after the line feed is an empty last line, which adds nothing, so
  // exactly one "\n" remains.
  EXPECT_EQ(s.text, " [image: /a.png | viewed]\n");
  EXPECT_THAT(FindImageMarkers(s.text), IsEmpty());
}

TEST(MarkersTest, StubViewedWithoutMarkersReturnsTextUnchanged) {
  // "\n\n" splits into three empty lines, and the empty text into one.
  for (const char* text : {"", "\n\n", "no markers here", "[file: /a]"}) {
    Stubbed s = StubViewed(text);
    EXPECT_FALSE(s.changed) << text;
    EXPECT_EQ(s.text, text);
  }
  // Two adjacent markers, the last with no line feed after it, are both found.
  EXPECT_THAT(FindImageMarkers("[image: /a.png]\n[image: /b.png]"),
              ElementsAre("/a.png", "/b.png"));
}

}  // namespace
}  // namespace desktop::attach
