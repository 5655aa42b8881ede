// What the model reads about the vocabulary tools: descriptions and input
// schemas.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_DESCRIPTIONS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_DESCRIPTIONS_H_

namespace desktop::tools::vocab_text {

extern const char kBuildDescription[];
extern const char kBuildSchema[];
extern const char kDrawDescription[];
extern const char kDrawSchema[];
extern const char kCheckStartDescription[];
extern const char kCheckStartSchema[];
extern const char kCheckSubmitDescription[];
extern const char kCheckSubmitSchema[];
extern const char kReportDescription[];
extern const char kReportSchema[];

}  // namespace desktop::tools::vocab_text

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_VOCAB_DESCRIPTIONS_H_
