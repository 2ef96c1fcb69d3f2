#include "ui/settings_block.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/program.h"
#include "res/resource.h"

namespace ui {
namespace {

constexpr std::string_view kMagic = SD_SETTINGS_MAGIC;
constexpr std::uint32_t kFormat = SD_SETTINGS_FORMAT;
constexpr std::uint32_t kStamped = 1;

// The block's fields as res/resource.h lays them out.
struct FieldLayout {
  std::string_view section;
  std::string_view key;
  std::size_t offset;
  std::size_t size;
};
#define SD_LAYOUT_ROW(section, key, offset, size) {#section, #key, offset, size},
constexpr FieldLayout kLayout[] = {SD_SETTINGS_FIELDS(SD_LAYOUT_ROW)};
#undef SD_LAYOUT_ROW

// Where each field's value goes in the settings and which rule it passes, in the layout's order.
struct FieldUse {
  std::string_view section;
  std::string_view key;
  std::string& (*in)(SupportSettings&);
  const char* (*problem)(std::string_view);
};
constexpr FieldUse kUses[] = {
    {"Server", "Host", [](SupportSettings& s) -> std::string& { return s.host; }, HostProblem},
    {"Nomik30", "Token", [](SupportSettings& s) -> std::string& { return s.nomik30.token; }, TokenProblem},
    {"Nomik30", "SHA256", [](SupportSettings& s) -> std::string& { return s.nomik30.sha256; }, DigestProblem},
    {"Nomik30", "Size", [](SupportSettings& s) -> std::string& { return s.nomik30.size; }, SizeProblem},
    {"OrvanePro", "Token", [](SupportSettings& s) -> std::string& { return s.orvane_pro.token; }, TokenProblem},
    {"OrvanePro", "SHA256", [](SupportSettings& s) -> std::string& { return s.orvane_pro.sha256; }, DigestProblem},
    {"OrvanePro", "Size", [](SupportSettings& s) -> std::string& { return s.orvane_pro.size; }, SizeProblem},
};

// A field added to the layout without a use here, or the other way round, does not build.
constexpr bool UsesFollowTheLayout() {
  if (std::size(kUses) != std::size(kLayout)) return false;
  std::size_t end = SD_SETTINGS_STATE_OFFSET + 4;
  for (std::size_t i = 0; i < std::size(kLayout); ++i) {
    if (kUses[i].section != kLayout[i].section || kUses[i].key != kLayout[i].key) return false;
    if (kLayout[i].offset != end) return false;
    end += kLayout[i].size;
  }
  return end == SD_SETTINGS_BLOCK_SIZE;
}
static_assert(UsesFollowTheLayout(), "the settings block's fields and their uses disagree");

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// A field's text runs up to its first NUL; everything after that NUL must be NUL too, so a
// value cannot hide a second one behind it.
std::optional<std::string_view> FieldText(std::string_view field) {
  const std::string_view text = field.substr(0, std::min(field.find('\0'), field.size()));
  const std::string_view padding = field.substr(text.size());
  if (!std::all_of(padding.begin(), padding.end(), [](char c) { return c == '\0'; })) return std::nullopt;
  return text;
}

}  // namespace

std::optional<SupportSettings> ParseSettingsBlock(std::string_view block) {
  if (block.size() != SD_SETTINGS_BLOCK_SIZE || block.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  if (LittleEndian32(block, SD_SETTINGS_FORMAT_OFFSET) != kFormat ||
      LittleEndian32(block, SD_SETTINGS_STATE_OFFSET) != kStamped) {
    return std::nullopt;
  }
  SupportSettings settings;
  for (std::size_t i = 0; i < std::size(kLayout); ++i) {
    const std::optional<std::string_view> text = FieldText(block.substr(kLayout[i].offset, kLayout[i].size));
    if (!text || kUses[i].problem(*text)) return std::nullopt;
    kUses[i].in(settings) = std::string(*text);
  }
  return settings;
}

SupportSettings StampedSettings() {
  return ParseSettingsBlock(platform::ProgramResourceData(IDR_SETTINGS)).value_or(SupportSettings{});
}

}  // namespace ui
