/*
 * Runs the nudge probe, the student's answer, the task lookup and the practice start against a
 * fake platform, and tests the two StudyTask helpers without one. A test scripts a reply for a
 * path, makes the call, then checks the result together with the requests the fake recorded. That
 * second half matters as much as the first: it shows which inputs are refused before anything is
 * sent and what exactly goes out otherwise. Tables of cases share one fake in most tests, so they
 * count requests from a mark taken before each call.
 */
#include "clients/agent/desktop/internal/tools/platform/study_nudge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using base::testing::RecordedRequest;
using base::testing::Reply;
using testing::FakePlatform;
using testing::Json;
using ::testing::Not;
using ::testing::StartsWith;

// GoogleTest builds a new fixture for each test, so every test starts with a fake that has
// recorded nothing; OnlyRequest and the checks for zero requests depend on that.
class StudyNudgeTest : public ::testing::Test {
 protected:
  FakePlatform platform_;
};

TEST_F(StudyNudgeTest, ProbeSendsItsBodyAndKeepsTheRawData) {
  // The double space and the 2.50 are deliberate: parsing the data and writing it out again could
  // change either, so equality with `raw` shows that the received text itself is kept.
  const std::string data =
      R"({"due":false,  "suppressedReason":"quiet_hours","counts":{"today":2.50},"actions":[]})";
  platform_.Data("/v1/nudge/probe", data);
  auto probe = ProbeStudyNudge(platform_.creds());
  ASSERT_THAT(probe, IsOk());
  EXPECT_EQ(probe->raw, data);
  EXPECT_FALSE(probe->result.due);
  EXPECT_EQ(probe->result.suppressed_reason, "quiet_hours");
  EXPECT_FALSE(probe->result.task.has_value());
  auto request = platform_.OnlyRequest();
  // Replies are scripted under "/v1/..." while the recorded path carries the "/api" prefix as
  // well.
  EXPECT_EQ(request.path, "/api/v1/nudge/probe");
  EXPECT_EQ(request.body, "{}");
}

TEST_F(StudyNudgeTest, ProbeReadsADueNudge) {
  // The task id is above the largest signed 64-bit number (9223372036854775807) and has more
  // digits than a double can hold, so it survives only if it is read as an unsigned integer
  // throughout.
  platform_.Data("/v1/nudge/probe",
                 R"({"due": true, "nudgeId": "n-1", "kind": "task_due", "headline": "Time",
                     "spoken": "Shall we?", "nextEligibleAt": "2026-09-15T10:00:00Z",
                     "task": {"id": 12345678901234567890, "title": "Vectors"}})");
  base::json::Object body{{"clientNow", base::json::Value("2026-09-15T08:00:00+08:00")},
                          {"surface", base::json::Value("desktop")},
                          {"activity", base::json::Value("idle")}};
  auto probe = ProbeStudyNudge(platform_.creds(), body);
  ASSERT_THAT(probe, IsOk());
  const StudyNudgeResult& r = probe->result;
  EXPECT_TRUE(r.due);
  EXPECT_EQ(r.nudge_id, "n-1");
  EXPECT_EQ(r.kind, "task_due");
  EXPECT_EQ(r.headline, "Time");
  EXPECT_EQ(r.spoken, "Shall we?");
  EXPECT_EQ(r.next_eligible_at, "2026-09-15T10:00:00Z");
  ASSERT_TRUE(r.task.has_value());
  EXPECT_EQ(r.task->id, 12345678901234567890u);
  EXPECT_EQ(r.task->title, "Vectors");
  // The members were listed as clientNow, surface, activity but go out sorted by key. The
  // comparison is on text, so a change of order or spacing fails here.
  EXPECT_EQ(platform_.OnlyRequest().body,
            R"({"activity":"idle","clientNow":"2026-09-15T08:00:00+08:00","surface":"desktop"})");
}

TEST_F(StudyNudgeTest, ProbeReplies) {
  struct Case {
    std::string name;
    Reply reply;
    std::string error;  // prefix; "" when the probe succeeds and is not due
  };
  // Null and absent data differ: null succeeds with the zero values, while an envelope without the
  // member is a bad response. A refusal carries the platform's message without the "nudge probe:"
  // prefix.
  const std::vector<Case> cases = {
      {"null data", Reply::Json(R"({"code":0,"data":null})"), ""},
      {"a list", Reply::Json(R"({"code":0,"data":[{"due":true}]})"), "nudge probe: bad response: "},
      {"absent data", Reply::Json(R"({"code":0})"), "nudge probe: bad response: "},
      {"due as a text", Reply::Json(R"({"code":0,"data":{"due":"yes"}})"),
       "nudge probe: bad response: "},
      {"refused", Reply::Json(R"({"code":9,"message":"no student role"})"), "no student role"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply is set on the server directly because these cases need control of the whole
    // envelope, including one that has no data member. The path is the full one here, with "/api".
    platform_.server().On("/api/v1/nudge/probe", c.reply);
    auto probe = ProbeStudyNudge(platform_.creds());
    if (c.error.empty()) {
      ASSERT_THAT(probe, IsOk());
      EXPECT_FALSE(probe->result.due);
      EXPECT_EQ(probe->result.nudge_id, "");
      continue;
    }
    ASSERT_THAT(probe, Not(IsOk()));
    EXPECT_THAT(probe.error().message(), StartsWith(c.error));
  }
}

// Covers both the local checks, which must leave the request count unchanged, and the answers that
// do reach the platform.
TEST_F(StudyNudgeTest, Respond) {
  struct Case {
    std::string id, response;
    std::string error;  // "" when sent
  };
  // The first case is wrong in both arguments, which fixes the order of the checks: the id is
  // reported first. "Accepted" fails because the match is case-sensitive, and the id of one space
  // passes because only an empty id is refused.
  const std::vector<Case> cases = {
      {"", "later", "nudgeId is required"},
      {"n-1", "Accepted", "response must be accepted, snoozed or dismissed"},
      {"n-1", "", "response must be accepted, snoozed or dismissed"},
      {"n-1", "snoozed", ""},
      {" ", "accepted", ""},
      {"n-1", "dismissed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + "/" + c.response);
    // The fake keeps the requests of earlier cases, so each case measures from its own starting
    // count.
    const size_t before = platform_.request_count();
    auto status = RespondStudyNudge(platform_.creds(), c.id, c.response);
    if (!c.error.empty()) {
      ASSERT_THAT(status, Not(IsOk()));
      EXPECT_EQ(status.error().message(), c.error);
      EXPECT_EQ(platform_.request_count(), before);
      continue;
    }
    ASSERT_THAT(status, IsOk());
    auto request = platform_.RequestSince(before);
    EXPECT_EQ(request.path, "/api/v1/nudge/respond");
    // Both sides are parsed, so the order of the members is not tested. The expected text is
    // joined without escaping; a case whose id holds a quote or a backslash would need more care.
    EXPECT_EQ(Json(request.body),
              Json(R"({"nudgeId": ")" + c.id + R"(", "response": ")" + c.response + "\"}"));
  }

  // Once sent, the platform's refusal comes back as the error with its message unchanged.
  platform_.Refuse("/v1/nudge/respond", 4, "nudge not found");
  auto refused = RespondStudyNudge(platform_.creds(), "n-2", "accepted");
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "nudge not found");
}

TEST_F(StudyNudgeTest, FetchStudyTaskSearchesTodayThenOverdueThenUpcoming) {
  // Ids 2 and 3 each stand in two lists, and the title tells which copy was taken. The upcoming
  // list is written before the overdue one, so a search in the order of the text would return
  // "upcoming three" for id 3 instead of "overdue three".
  platform_.Data("/v1/task/stream", R"({
      "todayTasks": [{"id": 1, "title": "today one"}, {"id": 2, "title": "today two"}],
      "upcomingTasks": [{"id": 2, "title": "upcoming two"}, {"id": 3, "title": "upcoming three"},
                        {"id": 4, "title": "upcoming four"}],
      "overdueTasks": [{"id": 3, "title": "overdue three", "goalId": 7, "type": "drill",
                        "chapterId": 9, "questionCount": 10, "estimatedMinutes": 25,
                        "questionIds": "[12,15]", "chapter": {"name": "Vectors"}}],
      "summary": {"done": 1}})");
  struct Case {
    uint64_t task_id;
    std::string title;
  };
  for (const Case& c :
       std::vector<Case>{{2, "today two"}, {3, "overdue three"}, {4, "upcoming four"}}) {
    SCOPED_TRACE(c.task_id);
    auto task = FetchStudyTask(platform_.creds(), 7, c.task_id);
    ASSERT_THAT(task, IsOk());
    EXPECT_EQ(task->title, c.title);
  }
  // Task 3 is the one entry with all members filled in, so it is fetched again to check how each
  // JSON name maps to its field.
  auto overdue = FetchStudyTask(platform_.creds(), 7, 3);
  ASSERT_THAT(overdue, IsOk());
  EXPECT_EQ(overdue->goal_id, 7u);
  EXPECT_EQ(overdue->type, "drill");
  EXPECT_EQ(overdue->chapter_id, 9u);
  EXPECT_EQ(overdue->question_count, 10);
  EXPECT_EQ(overdue->estimated_minutes, 25);
  EXPECT_EQ(overdue->question_ids, "[12,15]");
  ASSERT_TRUE(overdue->chapter.has_value());
  EXPECT_EQ(overdue->chapter->name, "Vectors");
  // Only the goal is sent. The task id stays on the client, which picks the task out of the
  // stream.
  EXPECT_EQ(platform_.requests().back().body, R"({"goalId":7})");

  auto gone = FetchStudyTask(platform_.creds(), 7, 99);
  ASSERT_THAT(gone, Not(IsOk()));
  EXPECT_EQ(gone.error().message(), "task 99 is not on the plan any more");
}

TEST_F(StudyNudgeTest, FetchStudyTaskFailures) {
  struct Case {
    std::string name;
    uint64_t goal_id, task_id;
    std::string data;   // "" sends nothing
    std::string error;  // prefix
  };
  // With both ids zero the task is named first, although the goal comes first in the argument
  // list. The last two cases separate missing from malformed: null data, a null list and a null
  // entry all count as holding no task, whereas a wrong type anywhere fails the whole reply.
  const std::vector<Case> cases = {
      {"both missing: the task first", 0, 0, "", "taskId is required"},
      {"no goal", 0, 5, "", "goalId is required"},
      {"stream a list", 7, 5, "[]", "task_stream: bad response: "},
      {"tasks an object", 7, 5, R"({"todayTasks": {"id": 5}})", "task_stream: bad response: "},
      {"id a fraction", 7, 5, R"({"todayTasks": [{"id": 5.5}]})", "task_stream: bad response: "},
      {"questionIds a list", 7, 5, R"({"todayTasks": [{"id": 5, "questionIds": [1]}]})",
       "task_stream: bad response: "},
      {"empty stream", 7, 5, "null", "task 5 is not on the plan any more"},
      {"null lists", 7, 5, R"({"todayTasks": null, "overdueTasks": [null]})",
       "task 5 is not on the plan any more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = platform_.request_count();
    if (!c.data.empty()) platform_.Data("/v1/task/stream", c.data);
    auto task = FetchStudyTask(platform_.creds(), c.goal_id, c.task_id);
    ASSERT_THAT(task, Not(IsOk()));
    EXPECT_THAT(task.error().message(), StartsWith(c.error));
    // A bad stream still costs one request, as it is found only after the reply arrives; a zero id
    // costs none.
    EXPECT_EQ(platform_.request_count(), before + (c.data.empty() ? 0 : 1));
  }
}

TEST(StudyTaskTest, QuestionIDList) {
  struct Case {
    std::string text;
    std::vector<uint64_t> ids;
  };
  // A zero is dropped and the rest kept, so [3,0,5] gives 3 and 5, but one unreadable element
  // empties the list. The limit is tested from both sides: 12345678901234567890 fits in 64
  // unsigned bits, 18446744073709551616 does not.
  const std::vector<Case> cases = {
      {"[3,0,5]", {3, 5}},
      {" [12, 15] ", {12, 15}},
      {"[12345678901234567890]", {12345678901234567890u}},
      {"[1.5]", {}},
      {"[-1]", {}},
      {"[18446744073709551616]", {}},  // one past the largest unsigned 64-bit id
      {"[\"7\"]", {}},
      {"[1,", {}},
      {"{\"a\":1}", {}},
      {"null", {}},
      {"   ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StudyTask task;
    task.question_ids = c.text;
    EXPECT_EQ(task.QuestionIDList(), c.ids);
  }
}

TEST(StudyTaskTest, TaskName) {
  struct Case {
    std::optional<std::string> chapter;
    std::string title, name;
  };
  // In the first case a chapter of two spaces counts as blank, so the title " Vectors " is used
  // and trimmed to "Vectors". In the second the chapter wins over a title that is also usable.
  const std::vector<Case> cases = {
      {"  ", " Vectors ", "Vectors"},
      {" Kinematics ", "Vectors", "Kinematics"},
      {std::nullopt, "\tVectors\n", "Vectors"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    StudyTask task;
    task.title = c.title;
    // Left unset for nullopt, so that a task without a chapter is tested apart from one whose
    // chapter name is empty.
    if (c.chapter) task.chapter = StudyTaskChapter{*c.chapter};
    EXPECT_EQ(task.TaskName(), c.name);
  }
}

TEST_F(StudyNudgeTest, StartPracticeForTaskRequests) {
  struct Case {
    std::string name;
    StudyTask task;
    std::string request;             // the request text, byte for byte
    std::vector<std::string> calls;  // paths reached, "/api" left out
  };
  // Every task gets id 31, a number that appears in no expected request, so sending the task's own
  // id would break the byte comparison.
  auto task = [](uint64_t goal, uint64_t chapter, int64_t count, std::string ids) {
    StudyTask t;
    t.id = 31;
    t.goal_id = goal;
    t.chapter_id = chapter;
    t.question_count = count;
    t.question_ids = std::move(ids);
    return t;
  };
  // The cases step down through the fallbacks. Two listed ids mean two byId lookups and no
  // selection call, even with goal, chapter and count present. Without usable ids a goal leads to
  // the adaptive path and no goal to the quick one. "[0]" yields an empty list, so that task falls
  // back to its chapter and count; a count of 0 or -2 is left out, as are zero goals and chapters.
  const std::vector<Case> cases = {
      {"listed questions win",
       task(4, 9, 10, "[7,8]"),
       R"({"questionIds":[7,8]})",
       {"/v1/question/byId", "/v1/question/byId"}},
      {"goal and chapter",
       task(4, 9, 0, ""),
       R"({"chapterIds":[9],"goalId":4})",
       {"/v1/practice/adaptive", "/v1/question/byId"}},
      {"chapter and count",
       task(0, 9, 5, "[0]"),
       R"({"chapterIds":[9],"questionCount":5})",
       {"/v1/practice/quick", "/v1/question/byId"}},
      {"nothing to go on",
       task(0, 0, -2, "[1.5]"),
       "{}",
       {"/v1/practice/quick", "/v1/question/byId"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fake of its own for each case, not the fixture's, so that the recorded paths and the first
    // request belong to this case alone.
    FakePlatform platform;
    platform.Data("/v1/practice/adaptive", R"({"list": [21], "total": 1})");
    platform.Data("/v1/practice/quick", R"({"list": [22], "total": 1})");
    platform.Data("/v1/question/byId", R"({"id": 21})");
    auto started = StartPracticeForTask(platform.creds(), &c.task);
    ASSERT_THAT(started, IsOk());
    EXPECT_EQ(started->request, c.request);
    EXPECT_THAT(started->card, ::testing::HasSubstr("\"total\": "));
    std::vector<std::string> calls;
    // The four characters cut from each path are "/api".
    for (const RecordedRequest& r : platform.requests()) calls.push_back(r.path.substr(4));
    // The task's own id is never sent, so no paper size is declared either.
    EXPECT_EQ(calls, c.calls);
    const auto selection = platform.requests().front();
    // For listed questions the first request is already a byId lookup, whose body is not the
    // practice arguments. In the other cases the first request is the selection call, and its body
    // must equal the reported arguments byte for byte.
    if (c.calls.front() != "/v1/question/byId") {
      EXPECT_EQ(selection.body, c.request);
    }
  }
}

TEST_F(StudyNudgeTest, StartPracticeForTaskFailures) {
  auto none = StartPracticeForTask(platform_.creds(), nullptr);
  ASSERT_THAT(none, Not(IsOk()));
  EXPECT_EQ(none.error().message(), "task is required");
  EXPECT_EQ(platform_.request_count(), 0u);

  // The one listed question is refused, so no paper can be built and the platform's message comes
  // through without a prefix.
  platform_.Refuse("/v1/question/byId", 3, "question withdrawn");
  StudyTask task;
  task.question_ids = "[7]";
  auto refused = StartPracticeForTask(platform_.creds(), &task);
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "question withdrawn");
}

}  // namespace
}  // namespace desktop::tools
