// The stores the crash driver exercises. Each mode has a writer, which
// performs operations on its store until the process is killed and
// acknowledges each one after the store reported success, and a checker,
// which opens the store after the kill and confirms that every acknowledged
// operation is there and whole, that the store's indexes agree with its rows
// and that no leftovers of cut-short writes remain.
#ifndef CLIENTS_AGENT_DESKTOP_CRASHLOOP_MODES_H_
#define CLIENTS_AGENT_DESKTOP_CRASHLOOP_MODES_H_

#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"

namespace desktop::crashloop {

using AckLines = std::vector<std::vector<std::string>>;

struct Mode {
  std::string_view name;
  // Returns only when an operation failed.
  base::Status (*run)(const std::filesystem::path& data, std::mt19937_64& rng);
  base::Status (*verify)(const std::filesystem::path& data, const AckLines& acks);
};

base::Status RunNotes(const std::filesystem::path& data, std::mt19937_64& rng);
base::Status VerifyNotes(const std::filesystem::path& data, const AckLines& acks);
base::Status RunFacts(const std::filesystem::path& data, std::mt19937_64& rng);
base::Status VerifyFacts(const std::filesystem::path& data, const AckLines& acks);
base::Status RunEpisodes(const std::filesystem::path& data, std::mt19937_64& rng);
base::Status VerifyEpisodes(const std::filesystem::path& data, const AckLines& acks);
base::Status RunKnowledge(const std::filesystem::path& data, std::mt19937_64& rng);
base::Status VerifyKnowledge(const std::filesystem::path& data, const AckLines& acks);
base::Status RunHistory(const std::filesystem::path& data, std::mt19937_64& rng);
base::Status VerifyHistory(const std::filesystem::path& data, const AckLines& acks);
base::Status RunSettings(const std::filesystem::path& data, std::mt19937_64& rng);
base::Status VerifySettings(const std::filesystem::path& data, const AckLines& acks);
base::Status RunVocab(const std::filesystem::path& data, std::mt19937_64& rng);
base::Status VerifyVocab(const std::filesystem::path& data, const AckLines& acks);
base::Status RunProviders(const std::filesystem::path& data, std::mt19937_64& rng);
base::Status VerifyProviders(const std::filesystem::path& data, const AckLines& acks);
base::Status RunStudy(const std::filesystem::path& data, std::mt19937_64& rng);
base::Status VerifyStudy(const std::filesystem::path& data, const AckLines& acks);

// Every mode, in the order `scripts/crash` runs them.
std::span<const Mode> Modes();

// A word of filler text of about `bytes` bytes, so that writes last long
// enough for kills to land inside them.
std::string Filler(std::string_view seed, size_t bytes);

// Fails unless the data folder is owner-only (0700) and every file below it
// is owner read/write only (0600). Windows, which has access lists in their
// place, has nothing here to check (owner_only_windows.cpp).
base::Status CheckOwnerOnly(const std::filesystem::path& data);

// Fails when the data folder holds a temporary of a write cut short (a name
// with ".tmp" in it): the stores clear those as they open.
base::Status CheckNoTemporaries(const std::filesystem::path& data);

// Fails unless the SQLite file passes SQLite's own check (every index agrees
// with its table's rows) and its foreign-key check.
base::Status CheckSqliteIntegrity(const std::filesystem::path& path);

}  // namespace desktop::crashloop

#endif  // CLIENTS_AGENT_DESKTOP_CRASHLOOP_MODES_H_
