#include "ui/settings_block.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/program.h"
#include "res/resource.h"

namespace ui {
namespace {

constexpr std::string_view kMagic = SD_SETTINGS_MAGIC;
constexpr std::uint32_t kFormat = 1;
constexpr std::uint32_t kStamped = 1;
constexpr std::size_t kFormatOffset = 16;
constexpr std::size_t kStateOffset = 20;

// Where each value sits in the block, where it goes in the settings and which check it passes.
struct Field {
  std::size_t offset;
  std::size_t size;
  std::string& (*in)(SupportSettings&);
  bool (*valid)(std::string_view);
};

constexpr Field kFields[] = {
    {24, 264, [](SupportSettings& s) -> std::string& { return s.host; }, IsValidHost},
    {288, 32, [](SupportSettings& s) -> std::string& { return s.nomik30.token; }, IsValidToken},
    {320, 64, [](SupportSettings& s) -> std::string& { return s.nomik30.sha256; }, IsValidDigest},
    {384, 32, [](SupportSettings& s) -> std::string& { return s.orvane_pro.token; }, IsValidToken},
    {416, 64, [](SupportSettings& s) -> std::string& { return s.orvane_pro.sha256; }, IsValidDigest},
};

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
  if (LittleEndian32(block, kFormatOffset) != kFormat || LittleEndian32(block, kStateOffset) != kStamped) {
    return std::nullopt;
  }
  SupportSettings settings;
  for (const Field& field : kFields) {
    const std::optional<std::string_view> text = FieldText(block.substr(field.offset, field.size));
    if (!text || !field.valid(*text)) return std::nullopt;
    field.in(settings) = std::string(*text);
  }
  return settings;
}

SupportSettings StampedSettings() {
  return ParseSettingsBlock(platform::ProgramResourceData(IDR_SETTINGS)).value_or(SupportSettings{});
}

}  // namespace ui
