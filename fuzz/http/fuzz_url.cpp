// The address split: SplitUrl on the input, checked against the rules it promises.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "http/url.h"

namespace {

// Plain ASCII ranges keep the result independent of the locale, and bytes above 127 are refused
// whether char is signed or not.
bool HostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// What SplitUrl should return, worked out from the address the slow way; false: it must throw.
bool Expect(std::string address, http::Url& url) {
  if (address.size() > http::kMaxUrlBytes) return false;
  for (char& c : address)
    if (c == '\\') c = '/';
  static const std::string kScheme = "http://";
  if (address.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = address[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kScheme[i]) return false;
  }
  std::string rest = address.substr(kScheme.size());
  std::size_t cut = rest.size();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '/' || rest[i] == '?' || rest[i] == '#') {
      cut = i;
      break;
    }
  }
  const std::string authority = rest.substr(0, cut);
  std::string target = rest.substr(cut);
  if (const std::size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
  const std::size_t colon = authority.find(':');
  // Without a colon, substr(0, npos) takes the whole authority as host and url.port stays as the
  // caller passed it.
  url.host = authority.substr(0, colon);
  if (url.host.empty() || url.host.size() > http::kMaxHostBytes) return false;
  for (char c : url.host)
    if (!HostChar(c)) return false;
  if (colon != std::string::npos) {
    const std::string digits = authority.substr(colon + 1);
    // Five digits cap the value at 99999, so the sum below cannot overflow. Leading zeros count as
    // digits: "00080" is port 80, "000080" is refused.
    if (digits.empty() || digits.size() > 5) return false;
    unsigned long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    url.port = static_cast<std::uint16_t>(value);
  }
  url.target = (target.empty() || target[0] != '/') ? "/" + target : target;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  http::Url want;
  // On false, want may be half filled. That does no harm: the first check after SplitUrl traps
  // before any field is compared, and a trap is no exception, so the catch blocks cannot swallow
  // it.
  const bool valid = Expect(address, want);
  try {
    const http::Url got = http::SplitUrl(address);
    FUZZ_CHECK(valid, "an address the rules reject was split");
    FUZZ_CHECK(got.host == want.host, "host differs");
    FUZZ_CHECK(got.port == want.port, "port differs");
    FUZZ_CHECK(got.target == want.target, "target differs");
    // What goes on the request line must not break it.
    FUZZ_CHECK(!got.target.empty() && got.target[0] == '/', "target does not start with /");
    FUZZ_CHECK(got.target.find('#') == std::string::npos, "fragment sent");
    FUZZ_CHECK(got.target.find('\\') == std::string::npos, "backslash sent");
  } catch (const http::HttpError& e) {
    FUZZ_CHECK(!valid, "a valid address was rejected");
    FUZZ_CHECK(e.kind() == http::Error::BadUrl, "rejected with another kind than BadUrl");
  } catch (...) {
    FUZZ_CHECK(false, "an exception other than HttpError left SplitUrl");
  }
  return 0;
}
