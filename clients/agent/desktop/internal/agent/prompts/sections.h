// The fixed prose sections of the session agent's prompt. Each constant
// starts with two line feeds and its heading line, except the common block,
// which continues the opening sentence and so starts with its full stop.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_PROMPTS_SECTIONS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_PROMPTS_SECTIONS_H_

#include <string_view>

namespace desktop::prompts::internal {

extern const std::string_view kCommonBlock;
extern const std::string_view kAttachments;
extern const std::string_view kCourseLanguage;
extern const std::string_view kMemoryBank;
extern const std::string_view kYourClass;
extern const std::string_view kLearningLoop;
extern const std::string_view kVocabularyCards;
extern const std::string_view kHomeworkMarking;
extern const std::string_view kLearningRecords;
extern const std::string_view kTeachingWorkspace;
extern const std::string_view kClassManagement;
extern const std::string_view kPlatformOperations;
extern const std::string_view kOutputRules;
extern const std::string_view kNotation;
extern const std::string_view kFollowupPassage;
extern const std::string_view kLanguage;
extern const std::string_view kTurnTermination;

}  // namespace desktop::prompts::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_PROMPTS_SECTIONS_H_
