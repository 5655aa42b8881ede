/*
 * Holds the wording that the summarizer reads and the notices that the agent's model reads in
 * place of removed rounds. Both notices become the content of a user message, and their opening
 * words double as markers: IsCompactionNotice looks for them to recognise an earlier compaction.
 */
#include "engine/compact/texts.h"

#include <fmt/core.h>

namespace engine::compact {

// The last line introduces the transcript, which Summary appends after one more line feed, so
// nothing may follow it here.
const char kDefaultSummarizerPrompt[] =
    "You are the context-compaction assistant of an autonomous coding agent. The conversation "
    "rounds below are about to be removed from the agent's context window. The most recent "
    "rounds stay word for word and are not part of this transcript, so never guess them. "
    "Write the record the agent will work from instead of the removed rounds.\n"
    "\n"
    "Be concrete and terse. Output exactly these five sections, in this order:\n"
    "\n"
    "Task goal: the task and every clarification the user gave.\n"
    "Completed steps: what was done, with the commands run, edits made and results observed.\n"
    "Key decisions: choices made and their reasons, rejected approaches, discovered "
    "constraints.\n"
    "Open questions: what is unresolved or waits on the user.\n"
    "Files: every file read or modified and its current state.\n"
    "\n"
    "Rules:\n"
    "- Keep file paths, command lines, identifiers and error messages verbatim.\n"
    "- Never invent work that the transcript does not show.\n"
    "- No commentary outside the five sections.\n"
    "\n"
    "Transcript of the rounds being compacted (oldest first):\n";

// Keep "[COMPACTED]" at the very start, or the next compaction no longer carries this summary over
// as its head.
std::string SummaryNotice(int64_t rounds, int64_t messages, const std::string& summary) {
  return fmt::format(
      "[COMPACTED] Early conversation summarized: the {} oldest round(s) ({} messages) were "
      "replaced by the summary below. Treat it as the record of what already happened; re-read "
      "files or re-run tools when you need exact contents.\n\n{}",
      rounds, messages, summary);
}

// The opening "[Context compacted" is matched in the same way. With 2 rounds and 5 messages the
// text reads "2 oldest round(s) (5 messages)".
std::string TrimNotice(int64_t rounds, int64_t messages) {
  return fmt::format(
      "[Context compacted: {} oldest round(s) ({} messages) were removed to fit the token "
      "budget. Tool outputs from those rounds are gone; re-run a tool if you need its result "
      "again.]",
      rounds, messages);
}

}  // namespace engine::compact
