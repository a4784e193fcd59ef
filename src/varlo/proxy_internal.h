// The parts of the service proxy that tests reach without a network: request
// routing by path, absolute-URL reading, and the choice of upstream proxy.
#ifndef VARLO_VARLO_PROXY_INTERNAL_H_
#define VARLO_VARLO_PROXY_INTERNAL_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace varlo {

// The path that routing looks at: for an absolute-form target
// ("http://node:9100/metrics?x") the URL's path ("" reads as "/"), for an
// origin-form target the part before "?" or "#".
std::string RoutePath(std::string_view target);

// An absolute-form request target, split up. Only "scheme://authority[/...]"
// reads; anything else (origin form, authority form) is not a proxy request.
struct AbsoluteUrl {
  std::string scheme;   // lower case
  std::string host;     // without brackets for IPv6 literals
  std::string port;     // the scheme's default when the URL has none
  std::string request;  // path and query for the origin server, at least "/"
};
std::optional<AbsoluteUrl> ParseAbsoluteUrl(std::string_view target);

// The upstream proxy settings, read once from the environment: HTTP_PROXY and
// NO_PROXY, each falling back to its lower-case form when unset or empty.
struct ProxyEnvironment {
  std::string http_proxy;
  std::string no_proxy;
};
ProxyEnvironment ProxyEnvironmentFromEnv();

// Where an outgoing connection for host:port goes.
struct Upstream {
  std::string host;
  std::string port;
  std::string authorization;  // "Basic ..." when the proxy URL holds user info
};

// std::nullopt: connect directly. Localhost and loopback addresses, and hosts
// that NO_PROXY names, are always reached directly. NO_PROXY is a comma list of
// "*", IP addresses, CIDR ranges and host names with an optional ":port";
// "example.org" matches it and its subdomains, ".example.org" (or
// "*.example.org") only the subdomains. A proxy URL without scheme is taken as
// http://; a scheme other than http fails.
platform::Result<std::optional<Upstream>> UpstreamFor(const ProxyEnvironment& env,
                                                      std::string_view host, std::string_view port);

// The listen address "host:port" split up ("[v6]:port" for IPv6 literals; an
// empty host means every address, an empty port any free port). Errors, as
// the listener reports them: "listen tcp: address ADDR: missing port in
// address" without a ":", "listen tcp: address PORT: invalid port" for a port
// number above 65535 (service names such as "http" are left to the resolver).
struct ListenAddress {
  std::string host;
  std::string port;
};
platform::Result<ListenAddress> ParseListenAddress(std::string_view addr);

}  // namespace varlo

#endif  // VARLO_VARLO_PROXY_INTERNAL_H_
