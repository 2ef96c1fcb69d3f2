// What the two buttons fetch: the fixed values of each installer action and the values a
// vendor supplies per release (server host, file tokens, expected digests and sizes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "res/product.h"

namespace ui {

// Which setup program an action fetches; its settings are found by it.
enum class Product { Nomik30, OrvanePro };

struct InstallerAction {
  Product product;
  std::string_view ct_id;
  std::string_view pds_id;
  std::string_view file_name;
  bool closes_window;  // after the file went to the shell
};

inline constexpr InstallerAction kNomik30Action{Product::Nomik30, SD_NOMIK30_CT_ID, SD_NOMIK30_PDS_ID, SD_NOMIK30_FILE,
                                                false};
inline constexpr InstallerAction kOrvaneProAction{Product::OrvanePro, SD_ORVANEPRO_CT_ID, SD_ORVANEPRO_PDS_ID,
                                                  SD_ORVANEPRO_FILE, true};

// The values a release supplies, stamped into the exe (ui/settings_block.h). None is built in:
// an empty value fails its check, so an action without settings sends no request.
struct ActionSettings {
  std::string token;
  std::string sha256;
  std::string size;  // the setup file's size in bytes, decimal: no body may grow past it
};

struct SupportSettings {
  std::string host;
  ActionSettings nomik30;
  ActionSettings orvane_pro;

  const ActionSettings& For(const InstallerAction& action) const;
};

// The rules of the stamped values. Each says why a value is refused, in the words the stamp
// tool uses too, or nullptr when the value is good.
//   host: a host name, or an IPv4 address as four decimal numbers 0-255 without leading zeros
//         (a name whose last label reads as a number is taken for an address), optionally with
//         ":port", 1-65535 without leading zeros
//   token: 32 lowercase hexadecimal digits; digest: 64 hexadecimal digits, either case
//   size: 1 to http::kMaxBodyBytes in decimal, without leading zeros
const char* HostProblem(std::string_view host);
const char* TokenProblem(std::string_view token);
const char* DigestProblem(std::string_view sha256);
const char* SizeProblem(std::string_view size);

inline bool IsValidHost(std::string_view host) { return HostProblem(host) == nullptr; }
inline bool IsValidToken(std::string_view token) { return TokenProblem(token) == nullptr; }

// The size a valid Size value states; nullopt for one that SizeProblem refuses.
std::optional<std::uint32_t> ParseSize(std::string_view size);

// The action's address on the support server; nullopt when the host or token is malformed,
// so a bad setting never reaches the network.
std::optional<std::string> DownloadAddress(std::string_view host, const InstallerAction& action,
                                           std::string_view token);

}  // namespace ui
