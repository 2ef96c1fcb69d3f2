#include <gtest/gtest.h>

#include "http/error.h"
#include "http/limits.h"
#include "http/url.h"
#include "tests/support/printers.h"

namespace {

struct UrlCase {
  const char* address;
  const char* host;
  int port;  // 0: none in the address
  const char* target;
};

const UrlCase kUrls[] = {
    {"http://download.example/index.php?a=1&b=2", "download.example", 0, "/index.php?a=1&b=2"},
    {"HTTP://Host.Example/x", "Host.Example", 0, "/x"},
    {"http://127.0.0.1:18080/index.php?q", "127.0.0.1", 18080, "/index.php?q"},
    {"http://host", "host", 0, "/"},
    {"http://host:81", "host", 81, "/"},
    {"http://host/", "host", 0, "/"},
    {"http://host?q=1", "host", 0, "/?q=1"},
    {"http://host/a#frag", "host", 0, "/a"},
    {"http://host#frag", "host", 0, "/"},
    {"http://host\\dir\\file.exe?x=\\y", "host", 0, "/dir/file.exe?x=/y"},
    {"http://host/a%20b?c=d e&f=%zz", "host", 0, "/a%20b?c=d e&f=%zz"},
    {"http://host:65535/", "host", 65535, "/"},
};

TEST(SplitUrl, HostPortAndTarget) {
  for (const UrlCase& c : kUrls) {
    SCOPED_TRACE(c.address);
    const http::Url url = http::SplitUrl(c.address);
    EXPECT_EQ(url.host, c.host);
    // An absent port reads as 0, which cannot be confused with a given one because ":0" is
    // refused.
    EXPECT_EQ(url.port.value_or(0), c.port);
    EXPECT_EQ(url.target, c.target);
  }
}

TEST(SplitUrl, RejectsWhatCannotBeFetched) {
  const char* const bad[] = {
      "",
      "https://host/",
      "ftp://host/",
      "host/index.php",
      "http://",
      "http:///path",
      "http://:80/",
      "http://host:/",
      "http://host:0/",
      "http://host:0080/",
      "http://host:01/",
      "http://host:65536/",
      "http://host:8o/",
      "http://host:123456/",
      "http://user@host/",
      "http://ho st/",
  };
  for (const char* address : bad) {
    SCOPED_TRACE(address);
    try {
      http::SplitUrl(address);
      ADD_FAILURE() << "accepted";
    } catch (const http::HttpError& e) {
      EXPECT_EQ(e.kind(), http::Error::BadUrl);
    }
  }
}

TEST(SplitUrl, OverlongHostAndAddressAreRejected) {
  // 255 characters is the longest host accepted, and 256 is one too many.
  EXPECT_THROW(http::SplitUrl("http://" + std::string(256, 'a') + "/"), http::HttpError);
  EXPECT_NO_THROW(http::SplitUrl("http://" + std::string(255, 'a') + "/"));
  EXPECT_THROW(http::SplitUrl("http://host/" + std::string(http::kMaxUrlBytes, 'a')), http::HttpError);
}

}  // namespace
