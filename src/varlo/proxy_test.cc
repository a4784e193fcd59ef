/*
 * Table tests for the network-free parts of the service proxy: route-path extraction,
 * listen-address splitting with its error texts, absolute-URL parsing, the upstream-proxy choice
 * from HTTP_PROXY and NO_PROXY, and reading those variables. Each test passes fixed inputs
 * straight to a function from proxy_internal.h and compares the result, adding the input to the
 * failure message so that a broken row names itself. The environment test changes process-wide
 * variables and unsets all four at its end.
 */
#include <gtest/gtest.h>

#include "varlo/proxy_internal.h"

namespace varlo {
namespace {

// A query or fragment never changes the route. An absolute-form target routes on its URL path,
// with an empty path read as "/". The asterisk form "*" passes through unchanged.
TEST(RoutePath, OnlyThePathDecides) {
  const std::pair<const char*, const char*> cases[] = {
      {"/targets", "/targets"},
      {"/targets?x=1", "/targets"},
      {"/targets/", "/targets/"},
      {"http://login1:9100/targets", "/targets"},
      {"http://node07:9100/targets?a#b", "/targets"},
      {"http://node07:9100", "/"},
      {"http://node07:9100?x", "/"},
      {"http://node07:9100/metrics", "/metrics"},
      {"*", "*"},
  };
  for (auto [target, want] : cases) EXPECT_EQ(RoutePath(target), want) << target;
}

TEST(ParseListenAddress, Forms) {
  struct Case {
    const char* addr;
    const char* host;
    const char* port;
  };
  // The port stays text, so these all pass: a service name like "http", leading zeros ("0009100"
  // is still at most 65535), 0 for any free port, and an empty port. Brackets are stripped from an
  // IPv6 host.
  const Case ok[] = {
      {"localhost:9100", "localhost", "9100"}, {":9100", "", "9100"},
      {"127.0.0.1:", "127.0.0.1", ""},         {"[::1]:80", "::1", "80"},
      {"127.0.0.1:65535", "127.0.0.1", "65535"}, {"127.0.0.1:0", "127.0.0.1", "0"},
      {"localhost:http", "localhost", "http"},  {"127.0.0.1:0009100", "127.0.0.1", "0009100"},
  };
  for (const auto& c : ok) {
    auto got = ParseListenAddress(c.addr);
    // ASSERT ends the test on a failed parse before got is dereferenced below.
    ASSERT_TRUE(got) << c.addr << ": " << got.error().message();
    EXPECT_EQ(got->host, c.host) << c.addr;
    EXPECT_EQ(got->port, c.port) << c.addr;
  }
  // A missing colon (including the empty address) gives "missing port". A numeric port above
  // 65535, even a 21-digit one too long for a 64-bit integer, gives "invalid port". That message
  // names only the port, not the whole address.
  const std::pair<const char*, const char*> bad[] = {
      {"nonsense", "listen tcp: address nonsense: missing port in address"},
      {"", "listen tcp: address : missing port in address"},
      {"127.0.0.1:65536", "listen tcp: address 65536: invalid port"},
      {"127.0.0.1:99999", "listen tcp: address 99999: invalid port"},
      {":123456789012345678901", "listen tcp: address 123456789012345678901: invalid port"},
  };
  for (auto [addr, want] : bad) {
    auto got = ParseListenAddress(addr);
    ASSERT_FALSE(got) << addr;
    EXPECT_EQ(got.error().message(), want) << addr;
  }
}

TEST(ParseAbsoluteUrl, Forms) {
  auto u = ParseAbsoluteUrl("http://node07:9100/metrics?name[]=up");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "node07");
  EXPECT_EQ(u->port, "9100");
  EXPECT_EQ(u->request, "/metrics?name[]=up");

  // Scheme and host come back lower-cased. A missing port becomes the scheme's default: 80 here,
  // 443 for https below.
  u = ParseAbsoluteUrl("HTTP://Node07");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "node07");
  EXPECT_EQ(u->port, "80");
  EXPECT_EQ(u->request, "/");

  // User info is dropped and the IPv6 brackets are removed. A query right after the authority gets
  // "/" as its path, and the fragment is cut off.
  u = ParseAbsoluteUrl("http://user:pw@[::1]:8080?q#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "::1");
  EXPECT_EQ(u->port, "8080");
  EXPECT_EQ(u->request, "/?q");

  u = ParseAbsoluteUrl("https://example.org/x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->port, "443");

  for (const char* not_absolute : {"/metrics", "node07:443", "*", "://x/", "http:///x", "1a://x"}) {
    EXPECT_FALSE(ParseAbsoluteUrl(not_absolute)) << not_absolute;
  }
}

// The rows show these rules. A proxy without scheme or port gets http and 80, and user info
// becomes a Basic authorization. Loopback hosts skip the proxy even with an empty NO_PROXY.
// NO_PROXY entries are trimmed and compared case-insensitively. A bare domain covers itself and
// its subdomains but not "xcluster.org", while a leading dot leaves out the domain itself. An
// entry with a port matches only that port, and IP or CIDR entries never match a host name.
TEST(UpstreamFor, Table) {
  struct Case {
    std::string http_proxy, no_proxy, host, port;
    std::string want;  // "direct", "host:port[ auth]" or "error: ..."
  } cases[] = {
      {"", "", "node07", "9100", "direct"},
      {"proxy:3128", "", "node07", "9100", "proxy:3128"},
      {"http://proxy.example.org", "", "node07", "9100", "proxy.example.org:80"},
      {"http://u:p@proxy:3128/", "", "node07", "9100", "proxy:3128 Basic dTpw"},
      {"proxy:3128", "", "localhost", "9100", "direct"},
      {"proxy:3128", "", "127.0.0.5", "9100", "direct"},
      {"proxy:3128", "", "::1", "9100", "direct"},
      {"proxy:3128", "*", "node07", "9100", "direct"},
      {"proxy:3128", "cluster.org", "cluster.org", "80", "direct"},
      {"proxy:3128", "cluster.org", "n1.cluster.org", "80", "direct"},
      {"proxy:3128", "cluster.org", "xcluster.org", "80", "proxy:3128"},
      {"proxy:3128", ".cluster.org", "cluster.org", "80", "proxy:3128"},
      {"proxy:3128", "*.cluster.org", "n1.cluster.org", "80", "direct"},
      {"proxy:3128", "a.org, Node07 ,b.org", "node07", "9100", "direct"},
      {"proxy:3128", "node07:9100", "node07", "9100", "direct"},
      {"proxy:3128", "node07:9100", "node07", "80", "proxy:3128"},
      {"proxy:3128", "10.1.0.0/16", "10.1.2.3", "9100", "direct"},
      {"proxy:3128", "10.1.0.0/16", "10.2.2.3", "9100", "proxy:3128"},
      {"proxy:3128", "10.1.2.3", "10.1.2.3", "9100", "direct"},
      {"proxy:3128", "10.1.0.0/16", "node07", "9100", "proxy:3128"},
      {"socks5://proxy:1080", "", "node07", "9100",
       "error: proxy scheme \"socks5\" is not supported"},
  };
  // Each outcome is turned into one string ("direct", "host:port" plus any authorization, or the
  // error text), so a single comparison checks all three kinds.
  for (const Case& c : cases) {
    auto up = UpstreamFor({c.http_proxy, c.no_proxy}, c.host, c.port);
    std::string got;
    if (!up) {
      got = "error: " + up.error().message();
    } else if (!*up) {
      got = "direct";
    } else {
      got = (*up)->host + ":" + (*up)->port;
      if (!(*up)->authorization.empty()) got += " " + (*up)->authorization;
    }
    EXPECT_EQ(got, c.want) << c.http_proxy << " / " << c.no_proxy << " / " << c.host << ":"
                           << c.port;
  }
}

TEST(ProxyEnvironmentFromEnv, UpperCaseFirstLowerCaseAsFallback) {
  // Both cases are set so that upper-case HTTP_PROXY is seen to win. NO_PROXY is set empty so that
  // lower-case no_proxy is seen to act as its fallback.
  setenv("HTTP_PROXY", "upper:1", 1);
  setenv("http_proxy", "lower:1", 1);
  setenv("NO_PROXY", "", 1);
  setenv("no_proxy", "lower.org", 1);
  ProxyEnvironment env = ProxyEnvironmentFromEnv();
  EXPECT_EQ(env.http_proxy, "upper:1");
  EXPECT_EQ(env.no_proxy, "lower.org");
  // With all four unset, both fields come back empty rather than as an error.
  for (const char* name : {"HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) unsetenv(name);
  env = ProxyEnvironmentFromEnv();
  EXPECT_EQ(env.http_proxy, "");
  EXPECT_EQ(env.no_proxy, "");
}

}  // namespace
}  // namespace varlo
