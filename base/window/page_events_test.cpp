// Events from several threads reach the page in the order each thread
// emitted them, batched into as few drains as the interface thread allows.
#include "base/window/page_events.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace base::window {
namespace {

TEST(PageEvents, EventsWaitForOneDrainAndKeepTheirOrder) {
  int drains_asked = 0;
  std::vector<std::string> scripts;
  PageEvents events([&] { ++drains_asked; },
                    [&](const std::string& script) { scripts.push_back(script); });
  EXPECT_TRUE(events.Emit("a", "1"));
  EXPECT_TRUE(events.Emit("b", "{\"x\":2}"));
  EXPECT_EQ(drains_asked, 1);  // one drain takes both
  events.Drain();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_LT(scripts[0].find("h.emit(\"a\",1)"), scripts[0].find("h.emit(\"b\",{\"x\":2})"));
  events.Drain();  // nothing queued: nothing delivered
  EXPECT_EQ(scripts.size(), 1u);
  EXPECT_TRUE(events.Emit("c", "null"));
  EXPECT_EQ(drains_asked, 2);
  events.Close();
  EXPECT_FALSE(events.Emit("d", "null"));
}

TEST(PageEvents, EachThreadsEventsArriveInItsOrder) {
  std::string delivered;
  PageEvents events([] {}, [&](const std::string& script) { delivered += script; });
  std::thread first([&] {
    for (int i = 0; i < 100; ++i) events.Emit("first", std::to_string(i));
  });
  std::thread second([&] {
    for (int i = 0; i < 100; ++i) events.Emit("second", std::to_string(i));
  });
  first.join();
  second.join();
  events.Drain();
  for (const char* name : {"first", "second"}) {
    size_t at = 0;
    for (int i = 0; i < 100; ++i) {
      std::string call = "h.emit(\"" + std::string(name) + "\"," + std::to_string(i) + ")";
      size_t next = delivered.find(call, at);
      ASSERT_NE(next, std::string::npos) << call;
      at = next;
    }
  }
}

}  // namespace
}  // namespace base::window
