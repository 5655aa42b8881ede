// Which keys the view is kept from acting on: those that reload the page or
// walk its history, and not the editing and word-moving keys beside them.
#include "base/window/win/browser_keys.h"

#include <gtest/gtest.h>

namespace base::window {
namespace {

TEST(BrowserKeys, OnlyKeysThatReloadOrLeaveThePageAreHeld) {
  struct Case {
    const char* name;
    UINT key;
    bool ctrl;
    bool alt;
    bool held;
  } cases[] = {
      {"F5", VK_F5, false, false, true},
      {"Ctrl+F5", VK_F5, true, false, true},
      {"Ctrl+R", 'R', true, false, true},
      {"Alt+Left", VK_LEFT, false, true, true},
      {"Alt+Right", VK_RIGHT, false, true, true},
      {"BrowserBack", VK_BROWSER_BACK, false, false, true},
      {"BrowserForward", VK_BROWSER_FORWARD, false, false, true},
      {"BrowserRefresh", VK_BROWSER_REFRESH, false, false, true},
      {"R typed", 'R', false, false, false},
      {"AltGr+R (Ctrl+Alt)", 'R', true, true, false},
      {"Left", VK_LEFT, false, false, false},
      {"Ctrl+Left", VK_LEFT, true, false, false},
      {"Ctrl+Alt+Right", VK_RIGHT, true, true, false},
      {"Ctrl+C", 'C', true, false, false},
      {"Ctrl+V", 'V', true, false, false},
      {"Ctrl+F", 'F', true, false, false},
      {"Backspace", VK_BACK, false, false, false},
      {"Alt+F4", VK_F4, false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReloadsOrLeavesPage(c.key, c.ctrl, c.alt), c.held) << c.name;
  }
}

}  // namespace
}  // namespace base::window
