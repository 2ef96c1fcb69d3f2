#include "platform/file.h"

namespace platform {

std::string ZoneIdentifierText(std::string_view url) {
  // Zone 3 is the internet zone; HostUrl is where the file came from.
  std::string text = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=";
  text.append(url).append("\r\n");
  return text;
}

bool MarkFromTheInternet(const TargetFile& file, const std::string& path, std::string_view url,
                         const ZoneMarkCalls& calls) noexcept {
  try {
    if (!calls.VolumeHasNamedStreams || !calls.WriteStream || !calls.VolumeHasNamedStreams(file)) return false;
    calls.WriteStream(path + ":Zone.Identifier", ZoneIdentifierText(url));
    return true;
  } catch (...) {
    // Without the mark the download goes on as before.
    return false;
  }
}

}  // namespace platform
