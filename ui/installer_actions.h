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
  std::string_view settings_section;  // its section in SetupDownload.ini
  bool closes_window;                 // after the file went to the shell
  std::string_view default_token;
  std::string_view default_sha256;
};

// Built-in values, used for whatever SetupDownload.ini does not give.
inline constexpr std::string_view kDefaultHost = "download.orvane.example";
inline constexpr std::string_view kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

inline constexpr InstallerAction kNomik30Action{
    "216", "130", "Nomik30_Install.exe", "Nomik30", false, "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", kEmptySha256};
inline constexpr InstallerAction kOrvaneProAction{
    "215", "131", "OrvanePro_Install.exe", "OrvanePro", true, "8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6", kEmptySha256};

inline constexpr std::string_view kSettingsFileName = "SetupDownload.ini";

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

SupportSettings LoadSupportSettings(const std::string& ini_path);

// A host name or IPv4 address, optionally ":port" (1..65535).
bool IsValidHost(std::string_view host);
// 32 lowercase hexadecimal digits.
bool IsValidToken(std::string_view token);

// The action's address on the support server; nullopt when the host or token is malformed,
// so a bad setting never reaches the network.
std::optional<std::string> DownloadAddress(std::string_view host, const InstallerAction& action,
                                           std::string_view token);

// The path up to and including its last separator, as the program's own directory.
std::string DirectoryOf(std::string_view path, std::string_view separators);

}  // namespace ui
