#include "ui/installer_actions.h"

#include <algorithm>

#include "crypto/sha256.h"

namespace ui {
namespace {

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 1123 labels: letters, digits and inner hyphens, at most 63 characters; a dotted IPv4
// address passes as a sequence of numeric labels.
bool IsValidHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    const std::string_view label = name.substr(start, dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return IsAlnum(c) || c == '-'; })) return false;
    start = dot + 1;
  }
  return true;
}

bool IsValidPort(std::string_view port) {
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit)) return false;
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

}  // namespace

const ActionSettings& SupportSettings::For(const InstallerAction& action) const {
  return &action == &kOrvaneProAction ? orvane_pro : nomik30;
}

bool IsValidHost(std::string_view host) {
  const std::size_t colon = host.find(':');
  if (colon == std::string_view::npos) return IsValidHostName(host);
  return IsValidHostName(host.substr(0, colon)) && IsValidPort(host.substr(colon + 1));
}

bool IsValidToken(std::string_view token) {
  return token.size() == 32 && std::all_of(token.begin(), token.end(), IsLowerHex);
}

bool IsValidDigest(std::string_view sha256) { return crypto::ParseHexDigest(sha256).has_value(); }

std::optional<std::string> DownloadAddress(std::string_view host, const InstallerAction& action,
                                           std::string_view token) {
  if (!IsValidHost(host) || !IsValidToken(token)) return std::nullopt;
  std::string address = "http://";
  address.append(host);
  address.append("/index.php?m_name=board&sub_name=download&b_id=13&ct_id=");
  address.append(action.ct_id);
  address.append("&pds_id=");
  address.append(action.pds_id);
  address.append("&f=");
  address.append(token);
  return address;
}

std::string DirectoryOf(std::string_view path, std::string_view separators) {
  const std::size_t last = path.find_last_of(separators);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

}  // namespace ui
