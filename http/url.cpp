#include "http/url.h"

#include <algorithm>

#include "http/ascii.h"
#include "http/error.h"
#include "http/limits.h"

namespace http {
namespace {

constexpr std::string_view kScheme = "http://";

[[noreturn]] void Fail(const std::string& why, std::string_view address) {
  throw HttpError(Error::BadUrl, why + ": " + std::string(address.substr(0, 200)));
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// 1 to 65535 in decimal without leading zeros, as the settings' host takes a port: a reader
// that takes "0080" as 80 would not be the rule the settings were checked by.
std::optional<std::uint16_t> ParsePort(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 || digits.front() == '0') return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Url SplitUrl(std::string_view address) {
  if (address.size() > kMaxUrlBytes) Fail("address too long", address);
  std::string text(address);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (!StartsWithNoCase(text, kScheme)) Fail("not an http:// address", address);

  const std::string_view rest = std::string_view(text).substr(kScheme.size());
  // With no delimiter, npos becomes the full length and target ends up empty.
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view target = rest.substr(authority_end);
  target = target.substr(0, target.find('#'));

  Url url;
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || host.size() > kMaxHostBytes || !std::all_of(host.begin(), host.end(), IsHostChar))
    Fail("bad host", address);
  url.host = std::string(host);
  if (colon != std::string_view::npos) {
    url.port = ParsePort(authority.substr(colon + 1));
    if (!url.port) Fail("bad port", address);
  }
  // A query straight after the host still needs a path in the request line.
  if (target.empty() || target.front() != '/') url.target.push_back('/');
  url.target.append(target);
  return url;
}

}  // namespace http
