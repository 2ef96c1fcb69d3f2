// What the two buttons fetch: the fixed values of each installer action and the values a
// vendor supplies per release (server host, file tokens, expected digests).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct InstallerAction {
  std::string_view ct_id;
  std::string_view pds_id;
  std::string_view file_name;
  bool closes_window;  // after the file went to the shell
};

inline constexpr InstallerAction kNomik30Action{"216", "130", "Nomik30_Install.exe", false};
inline constexpr InstallerAction kOrvaneProAction{"215", "131", "OrvanePro_Install.exe", true};

// The values a release supplies, stamped into the exe (ui/settings_block.h). None is built in:
// an empty value fails its check, so an action without settings sends no request.
struct ActionSettings {
  std::string token;
  std::string sha256;
};

struct SupportSettings {
  std::string host;
  ActionSettings nomik30;
  ActionSettings orvane_pro;

  const ActionSettings& For(const InstallerAction& action) const;
};

// A host name or IPv4 address, optionally ":port" (1..65535).
bool IsValidHost(std::string_view host);
// 32 lowercase hexadecimal digits.
bool IsValidToken(std::string_view token);
// 64 hexadecimal digits, either case.
bool IsValidDigest(std::string_view sha256);

// The action's address on the support server; nullopt when the host or token is malformed,
// so a bad setting never reaches the network.
std::optional<std::string> DownloadAddress(std::string_view host, const InstallerAction& action,
                                           std::string_view token);

// The path up to and including its last separator, as the program's own directory.
std::string DirectoryOf(std::string_view path, std::string_view separators);

}  // namespace ui
