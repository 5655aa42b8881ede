/*
 * Checks that the page built into the program is complete and that requests reach its files. The
 * EmbeddedPageTest cases read the embedded files themselves, so their outcome depends on the page
 * build and not only on the code here. The PageFileTest cases run sample requests and file names
 * through PageFile and PageMimeType.
 */
#include "clients/agent/desktop/frontend/page_files.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace desktop::frontend {
namespace {

TEST(EmbeddedPageTest, HoldsTheBuiltPage) {
  for (const char* path : {"index.html", "gate.html", "assets/index.js", "assets/shared.js",
                           "assets/index.css", "assets/shared.css"}) {
    EXPECT_NE(EmbeddedPage().Find(path), nullptr) << path;
  }
  int fonts = 0;
  for (const auto& file : EmbeddedPage().files()) {
    if (file.Path().starts_with("assets/KaTeX_") && file.Path().ends_with(".woff2")) ++fonts;
  }
  // A floor rather than an exact count, so the test fails when the fonts are left out but not when
  // their number shifts a little.
  EXPECT_GT(fonts, 10);
}

// Screens load parts of the script when they first open: every part a script
// names must be embedded, or that screen never opens in the program.
TEST(EmbeddedPageTest, HoldsEveryScriptTheScriptsLoad) {
  int named = 0;
  for (const auto& file : EmbeddedPage().files()) {
    if (!file.Path().starts_with("assets/") || !file.Path().ends_with(".js")) continue;
    const std::string_view text = file.Data();
    // Static imports and preload lists quote with ", dynamic imports with `.
    for (size_t at = text.find("./"); at != std::string_view::npos; at = text.find("./", at + 1)) {
      // The character before "./" must be an opening quote, and the same character then marks the
      // end of the name. In "./shared.js" the name is shared.js, looked up as assets/shared.js. A
      // "../" is passed over, since a dot comes before its "./".
      if (at == 0 || (text[at - 1] != '"' && text[at - 1] != '`')) continue;
      const size_t end = text.find(text[at - 1], at + 2);
      if (end == std::string_view::npos) break;
      const std::string_view name = text.substr(at + 2, end - at - 2);
      if (!name.ends_with(".js") || name.find('/') != std::string_view::npos) continue;
      ++named;
      EXPECT_NE(EmbeddedPage().Find("assets/" + std::string(name)), nullptr)
          << file.Path() << " loads " << name;
    }
  }
  // Without this the test would pass when the scan finds no names at all, for instance after a
  // change in how the build quotes its imports.
  EXPECT_GT(named, 5);
}

TEST(EmbeddedPageTest, IndexIsTheChineseRootDocument) {
  const std::string html(EmbeddedPage().Find("index.html")->Data());
  EXPECT_NE(html.find("<html lang=\"zh\">"), std::string::npos);
  EXPECT_NE(html.find("<title>ZENDRO Agent</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"app\"></div>"), std::string::npos);
  EXPECT_NE(html.find("./assets/index.js"), std::string::npos);
}

TEST(PageFileTest, MapsRequestPaths) {
  struct Case {
    const char* request;
    const char* want;  // nullptr: not served
  };
  // "/assets/../index.html" would lead to an existing file if resolved, yet is refused: PageFile
  // rejects dot parts instead of working them out.
  for (const Case& c : {
           Case{"/", "index.html"},
           Case{"", "index.html"},
           Case{"/index.html?x=1", "index.html"},
           Case{"/assets/index.js#top", "assets/index.js"},
           Case{"//gate.html", "gate.html"},
           Case{"/icon.png", "icon.png"},
           Case{"/assets/../index.html", nullptr},
           Case{"/./index.html", nullptr},
           Case{"/missing.js", nullptr},
       }) {
    const base::embed::File* file = PageFile(c.request);
    if (c.want == nullptr) {
      EXPECT_EQ(file, nullptr) << c.request;
    } else {
      ASSERT_NE(file, nullptr) << c.request;
      EXPECT_EQ(file->Path(), c.want) << c.request;
    }
  }
}

TEST(PageFileTest, MimeTypes) {
  EXPECT_EQ(PageMimeType("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(PageMimeType("assets/shared.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(PageMimeType("assets/KaTeX_Main-Regular.woff2"), "font/woff2");
  EXPECT_EQ(PageMimeType("notes.bin"), "application/octet-stream");
}

}  // namespace
}  // namespace desktop::frontend
