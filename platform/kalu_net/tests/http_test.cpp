#include "kalu_net/http.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kalu_net/testing/pki.h"
#include "kalu_net/testing/servers.h"
#include "kalu_net/tls.h"

namespace kalu_net::http {
namespace {

using namespace std::chrono_literals;
using kalu_net::testing::HttpsRecordingServer;
using kalu_net::testing::test_pki;

class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kalu_net::testing::trust_test_ca(); }

  // The default limit only ends a hang: a loaded machine may be slow to answer.
  static Client client(std::chrono::milliseconds limit = 30s) {
    auto built = blocking_client().timeout(limit).connect_timeout(limit).build();
    EXPECT_TRUE(built.has_value());
    return *built;
  }

  static Request propfind(std::uint16_t port) {
    auto url = Url::parse(fmt::format("https://localhost:{}/dav/", port));
    EXPECT_TRUE(url.has_value()) << url.error();
    return Request(*Method::parse("PROPFIND"), *url);
  }
};

TEST_F(HttpTest, UrlsAreReadByCurlsParser) {
  struct Case {
    std::string_view text;
    std::string_view scheme;  // empty: refused
    bool credentials;
  };
  const Case cases[] = {
      {"https://dav.example.com/remote.php/dav", "https", false},
      {"HTTPS://dav.example.com", "https", false},
      {"http://127.0.0.1:8080/", "http", false},
      {"ftp://files.example.com/", "ftp", false},
      {"https://ann@dav.example.com/", "https", true},
      {"https://:secret@dav.example.com/", "https", true},
      {"https://@dav.example.com/", "https", false},
      {"dav.example.com/dav", "", false},
      {"https://", "", false},
      {"https://dav example.com/", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    auto url = Url::parse(c.text);
    if (c.scheme.empty()) {
      EXPECT_FALSE(url.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error();
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->has_credentials(), c.credentials) << c.text;
  }
  EXPECT_TRUE(Method::parse("PROPFIND").has_value());
  EXPECT_FALSE(Method::parse("PROP FIND").has_value());
  EXPECT_FALSE(Method::parse("").has_value());
}

TEST_F(HttpTest, SendsMethodHeadersBodyAndBasicAuthenticationOnce) {
  HttpsRecordingServer server(test_pki().localhost, 207);
  Request request = propfind(server.port());
  request.header("Depth", "0").body("<x/>").basic_auth("ann", "pa:ss word");
  auto response = client().send(request);
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 207);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PROPFIND");
  EXPECT_EQ(seen[0].target, "/dav/");
  EXPECT_EQ(seen[0].header("Depth"), "0");
  EXPECT_EQ(seen[0].body, "<x/>");
  // "ann:pa:ss word" in base64.
  EXPECT_EQ(seen[0].header("Authorization"), "Basic YW5uOnBhOnNzIHdvcmQ=");
  EXPECT_EQ(seen[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
}

TEST_F(HttpTest, RedirectsAreAnsweredNotFollowed) {
  HttpsRecordingServer server(test_pki().localhost, 301,
                              {"Location: https://localhost:1/elsewhere/"});
  auto response = client().send(propfind(server.port()));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 301);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpTest, TransportFailuresAreCurlsText) {
  HttpsRecordingServer stranger(test_pki().untrusted_localhost, 207);
  auto untrusted = client().send(propfind(stranger.port()));
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error(), kalu_net::kUntrustedCertificate);
  EXPECT_TRUE(stranger.requests().empty());

  kalu_net::testing::ScriptedTlsServer silent(test_pki().localhost, {});
  auto timed_out = client(300ms).send(propfind(silent.port()));
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();

  auto refused = client().send(propfind(1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
}

}  // namespace
}  // namespace kalu_net::http
