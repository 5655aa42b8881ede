// Provider files: catalog keys in "auth.json", the default model in
// "settings.json" and custom providers, added, replaced and deleted, in
// "models.json", each save announced before and acknowledged after it.
#include <fmt/core.h>

#include <map>
#include <set>

#include "clients/agent/desktop/crashloop/acks.h"
#include "clients/agent/desktop/crashloop/modes.h"
#include "engine/config/store.h"

namespace desktop::crashloop {
namespace {

namespace stdfs = std::filesystem;

constexpr int kSlots = 3;
// What a slot holds when its entry is missing.
constexpr std::string_view kAbsent = "-";

std::string Model(std::string_view token) { return fmt::format("model-{}", token); }
std::string BaseUrl(std::string_view token) { return fmt::format("http://127.0.0.1:9/{}", token); }

// The custom provider a token stands for: every field carries it, so an
// entry mixing two saves shows.
base::Status Upsert(engine::config::Store& store, const std::string& id, const std::string& token) {
  return store.UpsertCustomProvider(id, BaseUrl(token), "openai", "key-" + token,
                                    std::vector<engine::config::CustomModel>{{.id = Model(token)}});
}

// What each slot ("default", "key/ID", "custom/ID") holds in the store, as
// its token, or kAbsent.
base::Result<std::map<std::string, std::string>> Stored(const engine::config::Store& store) {
  std::map<std::string, std::string> held;
  const auto [provider, model] = store.Settings();
  held["default"] = provider.empty() ? std::string(kAbsent) : provider;
  if (!provider.empty() && model != Model(provider)) {
    return base::Fail(fmt::format("default provider {} with model {:?}", provider, model));
  }
  for (int i = 0; i < kSlots; ++i) {
    const std::string key = store.Key(fmt::format("vendor{}", i));
    held[fmt::format("key/vendor{}", i)] = key.empty() ? std::string(kAbsent) : key;
  }
  for (const auto& [id, entry] : store.Custom()) {
    const std::string token = entry.api_key.starts_with("key-") ? entry.api_key.substr(4) : "";
    if (entry.base_url != BaseUrl(token) || !entry.models || entry.models->size() != 1 ||
        entry.models->front().id != Model(token)) {
      return base::Fail(fmt::format("custom provider {} is not whole", id));
    }
    held["custom/" + id] = token;
  }
  return held;
}

}  // namespace

base::Status RunProviders(const stdfs::path& data, std::mt19937_64& rng) {
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store, engine::config::Store::Open(data));
  const uint64_t run = rng() % 1'000'000'000;
  for (uint64_t n = 0;; ++n) {
    const std::string token = fmt::format("{}-{}", run, n);
    const uint64_t dice = rng() % 10;
    const int slot = static_cast<int>(rng() % kSlots);
    if (dice < 3) {
      const std::string vendor = fmt::format("vendor{}", slot);
      Intend(fmt::format("key/{} {}", vendor, token));
      RETURN_IF_ERROR(store->SetKey(vendor, token));
      Ack(fmt::format("key/{} {}", vendor, token));
    } else if (dice < 5) {
      Intend("default " + token);
      RETURN_IF_ERROR(store->SetDefault(token, Model(token)));
      Ack("default " + token);
    } else if (dice < 9) {
      const std::string id = fmt::format("custom{}", slot);
      Intend(fmt::format("custom/{} {}", id, token));
      RETURN_IF_ERROR(Upsert(*store, id, token));
      Ack(fmt::format("custom/{} {}", id, token));
    } else {
      const std::string id = fmt::format("custom{}", slot);
      Intend(fmt::format("custom/{} {}", id, kAbsent));
      RETURN_IF_ERROR(store->DeleteCustomProvider(id));
      Ack(fmt::format("custom/{} {}", id, kAbsent));
    }
  }
}

base::Status VerifyProviders(const stdfs::path& data, const AckLines& acks) {
  // What each slot may hold: its last acknowledged value, or any save
  // announced since, which the kill may have cut short after it landed.
  struct Slot {
    std::string acked{kAbsent};
    std::set<std::string> since;
  };
  std::map<std::string, Slot> slots;
  for (const std::vector<std::string>& line : acks) {
    const bool tried = line[0] == "try";
    Slot& slot = slots[line[tried ? 1 : 0]];
    const std::string& value = line[tried ? 2 : 1];
    if (tried) {
      slot.since.insert(value);
    } else {
      slot.acked = value;
      slot.since.clear();
    }
  }
  // Opening is what clears the temporaries of saves cut short.
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store, engine::config::Store::Open(data));
  ASSIGN_OR_RETURN(auto held, Stored(*store));
  for (const auto& [name, slot] : slots) {
    const auto it = held.find(name);
    const std::string value = it == held.end() ? std::string(kAbsent) : it->second;
    if (value != slot.acked && !slot.since.contains(value)) {
      return base::Fail(fmt::format("{} holds {}, acknowledged {}", name, value, slot.acked));
    }
  }
  for (const auto& [name, value] : held) {
    if (value != kAbsent && !slots.contains(name)) {
      return base::Fail(fmt::format("{} holds {}, never written", name, value));
    }
  }
  return CheckNoTemporaries(data);
}

}  // namespace desktop::crashloop
