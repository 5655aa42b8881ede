#include "clients/agent/desktop/services/study/study_tasks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/services/study/study_fixture_test.h"

namespace desktop::services {
namespace {

using ::base::testing::IsOk;
using namespace std::chrono_literals;
using base::testing::Reply;
using ::testing::HasSubstr;

constexpr char kStream[] = "/api/v1/task/stream";

struct TaskRow {
  uint64_t id;
  std::string type;
  std::string title;
  std::string chapter;  // "" leaves the chapter out
  int64_t minutes = 0;
  std::string question_ids;
};

std::string Stream(const std::vector<TaskRow>& today) {
  base::json::Array rows;
  for (const TaskRow& t : today) {
    base::json::Object o{{"id", base::json::Value(t.id)},
                         {"goalId", base::json::Value(3)},
                         {"type", base::json::Value(t.type)},
                         {"title", base::json::Value(t.title)},
                         {"chapterId", base::json::Value(11)},
                         {"questionCount", base::json::Value(5)},
                         {"estimatedMinutes", base::json::Value(t.minutes)},
                         {"questionIds", base::json::Value(t.question_ids)}};
    if (!t.chapter.empty())
      o.Set("chapter",
            base::json::Value(base::json::Object{{"name", base::json::Value(t.chapter)}}));
    rows.emplace_back(std::move(o));
  }
  return base::json::Write(base::json::Value(
      base::json::Object{{"todayTasks", base::json::Value(std::move(rows))},
                         {"overdueTasks", base::json::Value(base::json::Array{})},
                         {"upcomingTasks", base::json::Value(base::json::Array{})}}));
}

class StudyTasksTest : public StudyFixture {
 protected:
  void SetUp() override {
    StudyFixture::SetUp();
    server_.On(kStream, Envelope(Stream({
                            {1, "learn", "函数的极限", "第一章 极限", 25, ""},
                            {2, "mock", "期中模考", "", 0, ""},
                            {3, "learn", "复习导数", "  ", 0, ""},
                            {4, "unknown", "", "", 0, ""},
                            {5, "drill", "链式法则", "第二章", 15, ""},
                            {6, "learn", "带题的学习", "第三章", 0, "[101,0,102]"},
                        })));
    server_.On("/api/v1/practice/adaptive", Envelope(R"({"list":[31],"total":1})"));
    server_.Handle("/api/v1/question/byId", [](const base::testing::RecordedRequest& r) {
      auto body = base::json::Parse(r.body);
      std::string id = body.has_value() ? base::json::Write(*body->Find("id")) : "0";
      return Envelope(R"({"id":)" + id + R"(,"stem":"题干 )" + id + R"("})");
    });
    server_.On("/api/v1/task/declare-paper", Envelope("null"));
    server_.On("/api/v1/nudge/respond", Envelope("null"));
  }
  std::string Title(const std::string& session) {
    auto meta = Store().LoadMeta(session);
    EXPECT_THAT(meta, IsOk()) << session;
    return meta.has_value() ? meta->title : "";
  }
};

TEST(StudyTaskTexts, TitlesPhrasesAndPaperRule) {
  struct Case {
    tools::StudyTask task;
    std::string title, phrase;
    bool paper;
  };
  auto task = [](uint64_t id, std::string type, std::string title, std::string chapter,
                 int64_t minutes, std::string ids = "") {
    tools::StudyTask t;
    t.id = id;
    t.type = std::move(type);
    t.title = std::move(title);
    if (!chapter.empty()) t.chapter = tools::StudyTaskChapter{std::move(chapter)};
    t.estimated_minutes = minutes;
    t.question_ids = std::move(ids);
    return t;
  };
  for (const Case& c : std::vector<Case>{
           {task(1, "learn", "t", "第一章", 25), "第一章 · 学习",
            "开始：第一章（今天计划里的任务 #1，约 25 分钟）", false},
           {task(2, "drill", "刷题集", "", 0), "刷题集 · 刷题",
            "开始：刷题集（今天计划里的任务 #2）", true},
           {task(3, "mock", "模考", " ", -5), "模考 · 模考", "开始：模考（今天计划里的任务 #3）",
            false},
           {task(4, "custom", "自定义", "", 0), "自定义", "开始：自定义（今天计划里的任务 #4）",
            false},
           {task(5, "learn", " ", "", 10), "",
            "开始：今天的第一件事（今天计划里的任务 #5，约 10 分钟）", false},
           {task(6, "learn", "有题", "", 0, "[7]"), "有题 · 学习",
            "开始：有题（今天计划里的任务 #6）", true},
           {task(7, "review", "r", "", 0), "r · 复习", "开始：r（今天计划里的任务 #7）", true},
           {task(8, "test", "x", "", 0), "x · 测验", "开始：x（今天计划里的任务 #8）", true},
           {task(9, "diagnostic", "d", "", 0), "d · 诊断", "开始：d（今天计划里的任务 #9）", true},
       }) {
    EXPECT_EQ(StudySessionTitle(c.task), c.title) << c.task.id;
    EXPECT_EQ(NudgeStartPhrase(&c.task), c.phrase) << c.task.id;
    EXPECT_EQ(CanOpenAsPaper(&c.task), c.paper) << c.task.id;
  }
  EXPECT_FALSE(CanOpenAsPaper(nullptr));
  EXPECT_EQ(AcceptKeyForNudge("  n_1 \n"), "nudge:n_1");
}

TEST(StudyTaskTexts, NudgeStartJson) {
  NudgeStart chat{"s1", "chat", "开始：x（今天计划里的任务 #4）", 4, "x", std::nullopt};
  EXPECT_EQ(
      base::json::Write(ToJson(chat)),
      R"({"sessionId":"s1","mode":"chat","phrase":"开始：x（今天计划里的任务 #4）","taskId":4,"taskTitle":"x","messages":null})");
  NudgeStart resumed{"s2", "resumed", "", 18446744073709551615u, "", std::nullopt};
  EXPECT_EQ(
      base::json::Write(ToJson(resumed)),
      R"({"sessionId":"s2","mode":"resumed","taskId":18446744073709551615,"taskTitle":"","messages":null})");
  types::Message row;
  row.role = "assistant";
  row.content = "hi";
  NudgeStart practice{"s3", "practice", "", 5, "链式法则", std::vector<types::Message>{row}};
  EXPECT_EQ(
      base::json::Write(ToJson(practice)),
      R"({"sessionId":"s3","mode":"practice","taskId":5,"taskTitle":"链式法则","messages":[{"role":"assistant","content":"hi"}]})");
}

TEST_F(StudyTasksTest, StartsAgainstThePlatform) {
  struct Case {
    const char* label;
    uint64_t task;
    std::string mode, title, phrase, task_title;
    uint64_t want_task_id;
  };
  StudyTasks& tasks = Tasks();
  for (const Case& c : std::vector<Case>{
           {"learn with chapter and minutes", 1, "chat", "第一章 极限 · 学习",
            "开始：第一章 极限（今天计划里的任务 #1，约 25 分钟）", "第一章 极限", 1},
           {"mock without questions", 2, "chat", "期中模考 · 模考",
            "开始：期中模考（今天计划里的任务 #2）", "期中模考", 2},
           {"blank chapter uses the title", 3, "chat", "复习导数 · 学习",
            "开始：复习导数（今天计划里的任务 #3）", "复习导数", 3},
           {"neither name", 4, "chat", "学习助手 · 学习",
            "开始：今天的第一件事（今天计划里的任务 #4）", "", 4},
           {"gone from the plan", 99, "chat", "学习助手 · 学习", "开始：今天的第一件事", "", 0},
       }) {
    SCOPED_TRACE(c.label);
    auto start = tasks.StartStudyTask(3, c.task);
    ASSERT_THAT(start, IsOk());
    EXPECT_EQ(start->mode, c.mode);
    EXPECT_EQ(start->phrase, c.phrase);
    EXPECT_EQ(start->task_title, c.task_title);
    EXPECT_EQ(start->task_id, c.want_task_id);
    EXPECT_FALSE(start->messages.has_value());
    EXPECT_EQ(Title(start->session_id), c.title);
    EXPECT_TRUE(Rows(start->session_id).empty()) << "a chat session gets no rows";
  }
  EXPECT_EQ(
      LogCount("study nudge: accept could not load task 99: task 99 is not on the plan any more"),
      1u);
}

TEST_F(StudyTasksTest, PaperTasksOpenAsPracticeAndFallBackToChat) {
  StudyTasks& tasks = Tasks();
  auto drill = tasks.StartStudyTask(3, 5);
  ASSERT_THAT(drill, IsOk());
  EXPECT_EQ(drill->mode, "practice");
  EXPECT_EQ(drill->phrase, "");
  EXPECT_EQ(drill->task_title, "第二章");
  EXPECT_EQ(Title(drill->session_id), "第二章 · 刷题");
  ASSERT_TRUE(drill->messages.has_value());
  std::vector<types::Message> rows = Rows(drill->session_id);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows, *drill->messages);
  EXPECT_EQ(rows[0].tool_calls.at(0).id, "start_5");
  EXPECT_EQ(rows[0].tool_calls.at(0).name, "practice_start");
  auto sent = base::json::Parse(rows[0].tool_calls.at(0).input);
  ASSERT_THAT(sent, IsOk());
  EXPECT_EQ(sent->Find("goalId")->GetUint64(), 3u);
  EXPECT_EQ(rows[1].tool_call_id, "start_5");
  EXPECT_THAT(rows[1].content, HasSubstr("题干 31"));
  EXPECT_EQ(rows[2].content,
            "今天这件事是「第二章」。我已经把它打开了 —— "
            "做题、提交，我按题批改并记到这条任务上（taskId 5，goalId 3）。");

  auto listed = tasks.StartStudyTask(3, 6);
  ASSERT_THAT(listed, IsOk());
  ASSERT_EQ(listed->mode, "practice") << "a task listing questions is a paper";
  ASSERT_TRUE(listed->messages.has_value());
  EXPECT_THAT(listed->messages->at(1).content, HasSubstr("题干 102"));
  auto input = base::json::Parse(listed->messages->at(0).tool_calls.at(0).input);
  EXPECT_EQ(base::json::Write(*input->Find("questionIds")), "[101,102]");

  // practice_start refused: a chat session with the task's phrase.
  server_.On("/api/v1/practice/adaptive", Reply::Json(R"({"code":1,"message":"no questions"})"));
  clock_->Advance(24h);
  auto fallback = tasks.StartStudyTask(3, 5);
  ASSERT_THAT(fallback, IsOk());
  EXPECT_EQ(fallback->mode, "chat");
  EXPECT_EQ(fallback->phrase, "开始：第二章（今天计划里的任务 #5，约 15 分钟）");
  EXPECT_EQ(Title(fallback->session_id), "第二章 · 刷题");
  EXPECT_EQ(LogCount("study nudge: practice_start for task 5 failed: "), 1u);
}

TEST_F(StudyTasksTest, RememberedSessionsResumeForTheDayOnly) {
  StudyTasks& tasks = Tasks();
  auto first = tasks.StartStudyTask(3, 1);
  ASSERT_THAT(first, IsOk());
  auto again = tasks.StartStudyTask(3, 1);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(base::json::Write(ToJson(*again)),
            R"({"sessionId":")" + first->session_id +
                R"(","mode":"resumed","taskId":1,"taskTitle":"","messages":null})");
  EXPECT_EQ(server_.requests(kStream).size(), 1u) << "a resume asks the platform nothing";

  ASSERT_THAT(Store().Delete(first->session_id), base::testing::IsOk());
  auto replaced = tasks.StartStudyTask(3, 1);
  ASSERT_THAT(replaced, IsOk());
  EXPECT_EQ(replaced->mode, "chat");
  EXPECT_NE(replaced->session_id, first->session_id);
  EXPECT_EQ(tasks.StartStudyTask(3, 1)->session_id, replaced->session_id) << "remembered";

  clock_->Advance(24h);
  auto tomorrow = tasks.StartStudyTask(3, 1);
  ASSERT_THAT(tomorrow, IsOk());
  EXPECT_EQ(tomorrow->mode, "chat") << "a new local day, a new session";
  EXPECT_NE(tomorrow->session_id, replaced->session_id);
}

TEST_F(StudyTasksTest, NudgeStartsReportAcceptanceAndResume) {
  StudyTasks& tasks = Tasks();
  auto start = tasks.StartStudyNudge(" n_5 ", 3, 99);
  ASSERT_THAT(start, IsOk());
  EXPECT_EQ(start->mode, "chat");
  EXPECT_EQ(start->task_id, 99u) << "the given id, though the plan no longer has the task";
  EXPECT_EQ(start->task_title, "");
  auto responds = server_.requests("/api/v1/nudge/respond");
  ASSERT_EQ(responds.size(), 1u);
  EXPECT_EQ(responds[0].body, R"({"nudgeId":" n_5 ","response":"accepted"})");
  EXPECT_EQ(Settings().nudge_accepted.at("nudge:n_5"), start->session_id);

  clock_->Advance(48h);
  auto again = tasks.StartStudyNudge("n_5", 3, 99);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again->mode, "resumed") << "a nudge key does not change with the day";
  EXPECT_EQ(server_.requests("/api/v1/nudge/respond").size(), 1u);

  // A failed report is logged and the start goes on.
  server_.On("/api/v1/nudge/respond", Reply::Json(R"({"code":7,"message":"expired"})"));
  auto other = tasks.StartStudyNudge("n_6", 3, 1);
  ASSERT_THAT(other, IsOk());
  EXPECT_EQ(LogCount("study nudge: record accepted (n_6): expired"), 1u);
}

TEST_F(StudyTasksTest, ArgumentAndSignInChecks) {
  StudyTasks& tasks = Tasks();
  EXPECT_EQ(tasks.StartStudyTask(3, 0).error().message(), "taskId is required");
  EXPECT_EQ(tasks.StartStudyNudge("  ", 3, 1).error().message(), "nudgeId is required");
  hub_->SetBackendCredentials(server_.Url(), "");
  EXPECT_EQ(tasks.StartStudyTask(3, 1).error().message(), "not signed in");
  EXPECT_EQ(tasks.StartStudyNudge("n", 3, 1).error().message(), "not signed in");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(StudyTasksTest, AcceptedKeysKeepTheNewestHundred) {
  ChangeSettings([](config::Config& c) {
    for (int i = 0; i < 100; ++i) {
      std::string key = "task:" + std::to_string(1000 + i) + ":2026-01-01";
      c.nudge_accepted[key] = "s" + std::to_string(i);
      c.nudge_accepted_order.push_back(key);
    }
  });
  auto start = Tasks().StartStudyTask(3, 1);
  ASSERT_THAT(start, IsOk());
  config::Config c = Settings();
  ASSERT_EQ(c.nudge_accepted_order.size(), 100u);
  EXPECT_EQ(c.nudge_accepted_order.front(), "task:1001:2026-01-01");
  EXPECT_FALSE(c.nudge_accepted.contains("task:1000:2026-01-01")) << "the oldest is dropped";
  EXPECT_EQ(c.nudge_accepted.size(), 100u);
  EXPECT_EQ(c.nudge_accepted.at(c.nudge_accepted_order.back()), start->session_id);
}

TEST_F(StudyTasksTest, ThinCallsReachThePlatform) {
  server_.On("/api/v1/task/complete", Envelope(R"({"id":5,"status":"done","note":"<ok>"})"));
  server_.On("/api/v1/drill/flag", Envelope("null"));
  StudyTasks& tasks = Tasks();
  auto done = tasks.ConfirmTaskComplete(5);
  ASSERT_THAT(done, IsOk());
  EXPECT_THAT(*done, HasSubstr("\n  \"note\": \"<ok>\"")) << "indented, no HTML escapes";
  EXPECT_EQ(server_.requests("/api/v1/task/complete")[0].body, R"({"confirm":true,"id":5})");
  EXPECT_EQ(tasks.ConfirmTaskComplete(0).error().message(), "taskId is required");
  ASSERT_THAT(tasks.FlagDrillItem(8, 2, "bad", ""), base::testing::IsOk());
  EXPECT_EQ(server_.requests("/api/v1/drill/flag")[0].body,
            R"({"drillId":8,"idx":2,"reason":"","vote":"bad"})");
}

TEST_F(StudyTasksTest, ADeliveryAndSixteenStartsAtOnceKeepEveryKey) {
  server_.On("/api/v1/nudge/probe",
             Envelope(R"({"due":true,"nudgeId":"n_race","headline":"h","spoken":"s"})"));
  StudyCoach& coach = Coach();
  StudyTasks& tasks = Tasks();
  clock_->Advance(301s);
  std::vector<std::future<base::Result<NudgeStart>>> starts;
  auto delivery = std::async(std::launch::async, [&] { coach.TryNudge(); });
  for (int i = 0; i < 16; ++i)
    starts.push_back(std::async(std::launch::async, [&, i] {
      return tasks.StartStudyNudge("n_" + std::to_string(i), 3, 1);
    }));
  delivery.get();
  config::Config c = Settings();
  for (int i = 0; i < 16; ++i) {
    auto start = starts[i].get();
    ASSERT_THAT(start, IsOk());
    c = Settings();
    EXPECT_EQ(c.nudge_accepted["nudge:n_" + std::to_string(i)], start->session_id) << i;
  }
  EXPECT_EQ(c.nudge_accepted_order.size(), 16u);
  // A start still reports success when its record could not be written; the
  // log says why.
  EXPECT_EQ(LogCount("study nudge: persist accepted session"), 0u)
      << ::testing::PrintToString(Log());
  EXPECT_EQ(c.nudge_last_id, "n_race");
  EXPECT_FALSE(c.nudge_session_id.empty());
}

}  // namespace
}  // namespace desktop::services
