// The settings file's JSON form: which key holds which setting, in which
// order the keys are written and when a key is left out.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_CODEC_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_CODEC_H_

#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/config/config.h"

namespace desktop::config::internal {

// The file's text: known keys in their fixed order (map keys in byte order),
// then the other keys as read; two-space indent, "<", ">" and "&" escaped, no
// line feed after the closing brace.
std::string Encode(const Config& config);

// The record from the file's text without defaults: a missing key keeps its
// zero value. Keys are matched exactly, else without regard to ASCII letter
// case; null leaves a setting unset; a value of the wrong type fails.
base::Result<Config> Decode(std::string_view text);

// The non-empty secret_key stored in the file's text, if any.
std::string StoredSecret(std::string_view text);

}  // namespace desktop::config::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_CODEC_H_
