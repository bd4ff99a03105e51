#include "account_probe/dav.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kalu_net/testing/servers.h"
#include "probe_fixture.h"

namespace settings::account_probe {
namespace {

using kalu_net::testing::HttpsRecordingServer;
using kalu_net::testing::test_pki;

TEST_F(ProbeTest, DavRequestsAndTheirAnswers) {
  struct Case {
    std::string name;
    std::string type_id;
    int status;
    std::string url;  // "{}" is the server's port
    std::string expected;
    std::size_t requests;
    bool untrusted = false;
  };
  const std::string accepted = "ok: Server accepted the signed-in DAV request";
  const std::vector<Case> cases = {
      {"207 Multi-Status", "caldav", 207, "https://localhost:{}/dav/", accepted, 1},
      {"200 from a Nextcloud server", "nextcloud", 200, "https://127.0.0.1:{}/remote.php/dav",
       accepted, 1},
      {"a redirect is reported, not followed", "caldav", 301, "https://localhost:{}/dav/",
       "error: server returned HTTP 301", 1},
      {"401", "webdav", 401, "https://localhost:{}/files/",
       "error: server rejected the saved credential", 1},
      {"500", "caldav", 500, "https://localhost:{}/", "error: server returned HTTP 500", 1},
      {"plain http, loopback included", "caldav", 207, "http://localhost:{}/dav/",
       "error: refusing to send a credential without HTTPS", 0},
      {"credentials in the URL", "caldav", 207, "https://ann:pw@localhost:{}/dav/",
       "error: server URL must not contain credentials", 0},
      {"not a URL", "caldav", 207, "localhost:{} dav", "error: account has an invalid server URL",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsRecordingServer server(c.untrusted ? test_pki().untrusted_localhost : test_pki().localhost,
                                c.status, {"Location: https://localhost:1/moved/"});
    std::string url = fmt::format(fmt::runtime(c.url), server.port());
    Json config{{c.type_id == "webdav" ? "base_url" : "server_url", url}, {"username", "ann"}};
    EXPECT_EQ(outcome(probe(c.type_id, config)), c.expected);
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

TEST_F(ProbeTest, DavSendsOnePropfindWithDepthBodyAndBasicAuthentication) {
  HttpsRecordingServer server(test_pki().localhost, 207);
  Json config{{"base_url", fmt::format("https://localhost:{}/files/ann/", server.port())},
              {"server_url", "http://ignored.example/"},
              {"username", "ann"}};
  ASSERT_EQ(outcome(probe("webdav", config)), "ok: Server accepted the signed-in DAV request");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PROPFIND");
  EXPECT_EQ(seen[0].target, "/files/ann/");
  EXPECT_EQ(seen[0].header("Depth"), "0");
  EXPECT_EQ(seen[0].body.size(), 83u);
  EXPECT_EQ(seen[0].body, kPropfindBody);
  // base64 of "ann:s3cret-Pa55"
  EXPECT_EQ(seen[0].header("Authorization"), "Basic YW5uOnMzY3JldC1QYTU1");
}

TEST_F(ProbeTest, DavAccountsMissingWhatTheCheckNeedsFail) {
  HttpsRecordingServer stranger(test_pki().untrusted_localhost, 207);
  std::string stranger_url = fmt::format("https://localhost:{}/", stranger.port());
  struct Case {
    std::string type_id;
    Json config;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"caldav", Json{{"base_url", "https://dav.example/"}, {"username", "ann"}},
       "account has no server URL"},
      {"webdav", Json{{"server_url", "https://dav.example/"}, {"username", "ann"}},
       "account has no server URL"},
      {"nextcloud", Json{{"server_url", 7}}, "account has no server URL"},
      {"caldav", Json{{"server_url", "https://dav.example/"}}, "account has no username"},
      {"caldav", Json{{"server_url", "https://dav.example/"}, {"username", false}},
       "account has no username"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(probe(c.type_id, c.config)), "error: " + c.expected);

  auto untrusted = probe("caldav", Json{{"server_url", stranger_url}, {"username", "ann"}});
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error(), "the server's certificate is not trusted");
  EXPECT_TRUE(stranger.requests().empty());
}

}  // namespace
}  // namespace settings::account_probe
