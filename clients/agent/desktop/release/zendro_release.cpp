// The release maker's helper (scripts/release runs it; it is not installed):
//   zendro-release manifest VERSION CHANNEL PUBLISHED_AT (PLATFORM_KEY ASSET_URL ASSET)...
//     prints the channel's "latest.json" offering each asset file ASSET for
//     its platform, with the notes of VERSION from the release history built
//     into the program;
//   zendro-release desktop-entry EXECUTABLE DATA_DIR
//     prints the application-menu entry that starts EXECUTABLE with the icon
//     where the program puts it below DATA_DIR: the same entry the program
//     writes when it adds itself to a user's menu.
#include <cstdio>
#include <string>
#include <vector>

#include "base/json/writer.h"
#include "clients/agent/desktop/internal/releases/releases.h"
#include "clients/agent/desktop/release/channel_manifest.h"
#include "clients/agent/desktop/services/app/appmenu/appmenu.h"

namespace {

int Usage() {
  std::fputs(
      "usage: zendro-release manifest VERSION CHANNEL PUBLISHED_AT (PLATFORM_KEY ASSET_URL "
      "ASSET)...\n"
      "       zendro-release desktop-entry EXECUTABLE DATA_DIR\n",
      stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "zendro-release: %s\n", message.c_str());
  return 1;
}

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 7 && (args.size() - 4) % 3 == 0 && args[0] == "manifest") {
    const auto& history = desktop::releases::All();
    if (!history.has_value()) return Fail(history.error().message());
    desktop::release::ChannelRelease release{
        .version = args[1], .channel = args[2], .published_at = args[3], .assets = {}};
    for (size_t i = 4; i < args.size(); i += 3)
      release.assets.push_back({.platform_key = args[i], .url = args[i + 1], .file = args[i + 2]});
    auto manifest = desktop::release::ChannelManifest(*history, release);
    if (!manifest.has_value()) return Fail(manifest.error().message());
    Print(base::json::Write(manifest->ToJson(),
                            base::json::WriteOptions{.indent = 2, .trailing_newline = true}));
    return 0;
  }
  if (args.size() == 3 && args[0] == "desktop-entry") {
    namespace appmenu = desktop::services::appmenu;
    Print(appmenu::DesktopEntryText(args[1], appmenu::IconPathUnder(args[2]).string()));
    return 0;
  }
  return Usage();
}
