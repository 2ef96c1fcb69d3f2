/*
 * Checks the values a release supplies and builds an action's download address from them. Each
 * check returns nullptr for a good value or a text saying what it must be, and DownloadAddress
 * builds nothing until host and token have passed. Host names are split into labels, and the last
 * label decides whether the whole is judged as a name or as an IPv4 address. Numbers in hosts,
 * ports and sizes all go through PlainDecimal.
 */
#include "ui/installer_actions.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "crypto/sha256.h"
#include "http/limits.h"

namespace ui {
namespace {

// Callers get these as plain pointers and never free them; string literals last as long as the
// program.
constexpr const char* kBadHost = "must be a host name or IPv4 address, optionally with :port";
constexpr const char* kBadAddress = "must be an IPv4 address of four decimal numbers 0 to 255 without leading zeros";
constexpr const char* kBadPort = "must have a port of 1 to 65535 without leading zeros";
constexpr const char* kBadToken = "must be 32 lowercase hexadecimal digits";
constexpr const char* kBadDigest = "must be 64 hexadecimal digits";

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsHex(char c) { return IsLowerHex(c) || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <typename Pred>
bool AllOf(std::string_view text, Pred pred) {
  return std::all_of(text.begin(), text.end(), pred);
}

// A decimal number of at most max_digits digits without leading zeros, at most max.
std::optional<std::uint64_t> PlainDecimal(std::string_view digits, std::size_t max_digits, std::uint64_t max) {
  // The length is checked before any arithmetic: the callers allow at most 10 digits, so the
  // 64-bit sum below cannot overflow.
  if (digits.empty() || digits.size() > max_digits || !AllOf(digits, IsDigit)) return std::nullopt;
  // "0" passes, "00" and "080" do not.
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > max) return std::nullopt;
  return value;
}

// Empty labels are kept, so IsLabel can refuse them: "a..b" gives "a", "", "b", and "host." ends
// with an empty label. The views point into name and must not outlive it.
std::vector<std::string_view> Labels(std::string_view name) {
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    labels.push_back(name.substr(start, dot - start));
    if (dot == name.size()) return labels;
    start = dot + 1;
  }
}

// RFC 1123 labels: letters, digits and inner hyphens, at most 63 characters.
bool IsLabel(std::string_view label) {
  // The empty test has to come first, because front() and back() are undefined on an empty view.
  return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
         AllOf(label, [](char c) { return IsAlnum(c) || c == '-'; });
}

// What the system's resolvers (inet_addr, inet_aton) would read as a number: decimal, octal with
// a leading 0, or hex with 0x. Such a last label makes the whole name an address.
bool ReadsAsNumber(std::string_view label) {
  // A bare "0x" counts as a number too, since AllOf is true for empty text.
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X'))
    return AllOf(label.substr(2), IsHex);
  return AllOf(label, IsDigit);
}

const char* HostNameProblem(std::string_view name) {
  if (name.empty() || name.size() > 253) return kBadHost;
  const std::vector<std::string_view> labels = Labels(name);
  if (!std::all_of(labels.begin(), labels.end(), IsLabel)) return kBadHost;
  if (!ReadsAsNumber(labels.back())) return nullptr;
  const bool four_octets = labels.size() == 4 && std::all_of(labels.begin(), labels.end(), [](std::string_view l) {
                             return PlainDecimal(l, 3, 255).has_value();
                           });
  return four_octets ? nullptr : kBadAddress;
}

}  // namespace

const ActionSettings& SupportSettings::For(const InstallerAction& action) const {
  switch (action.product) {
    case Product::Nomik30:
      return nomik30;
    case Product::OrvanePro:
      return orvane_pro;
  }
  throw std::invalid_argument("no settings for this product");
}

const char* HostProblem(std::string_view host) {
  // Only the first colon splits. In "host:80:1" the port text is "80:1", which PlainDecimal
  // refuses for its second colon.
  const std::size_t colon = host.find(':');
  if (const char* problem = HostNameProblem(host.substr(0, colon))) return problem;
  if (colon == std::string_view::npos) return nullptr;
  const std::optional<std::uint64_t> port = PlainDecimal(host.substr(colon + 1), 5, 65535);
  // PlainDecimal accepts "0", so the lower bound is tested here.
  return port && *port >= 1 ? nullptr : kBadPort;
}

const char* TokenProblem(std::string_view token) {
  return token.size() == 32 && AllOf(token, IsLowerHex) ? nullptr : kBadToken;
}

const char* DigestProblem(std::string_view sha256) {
  return crypto::ParseHexDigest(sha256).has_value() ? nullptr : kBadDigest;
}

const char* SizeProblem(std::string_view size) {
  // Static, so the pointer returned from c_str() stays valid after the call.
  static const std::string bad_size =
      "must be the file's size in bytes, 1 to " + std::to_string(http::kMaxBodyBytes) + ", without leading zeros";
  return ParseSize(size) ? nullptr : bad_size.c_str();
}

std::optional<std::uint32_t> ParseSize(std::string_view size) {
  const std::optional<std::uint64_t> value = PlainDecimal(size, 10, std::uint64_t{http::kMaxBodyBytes});
  if (!value || *value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::string> DownloadAddress(std::string_view host, const InstallerAction& action,
                                           std::string_view token) {
  // What passes holds only letters, digits, hyphens, dots and a port's colon, so host and token go
  // into the address without escaping.
  if (!IsValidHost(host) || !IsValidToken(token)) return std::nullopt;
  std::string address = "http://";
  address.append(host);
  address.append(SD_DOWNLOAD_QUERY "&ct_id=");
  address.append(action.ct_id);
  address.append("&pds_id=");
  address.append(action.pds_id);
  address.append("&f=");
  address.append(token);
  return address;
}

}  // namespace ui
