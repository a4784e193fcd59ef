// The service proxy: an HTTP server whose path "/targets" lists the user's
// job nodes for Prometheus, and which forwards every other request in proxy
// form. All Beast code of the program lives in this file.
#include "varlo/proxy.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>

#include "platform/log.h"
#include "varlo/proxy_internal.h"
#include "varlo/targets.h"

namespace varlo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using platform::Fail;
using platform::Result;

namespace {

// Beast of this Boost speaks boost::string_view.
std::string_view Std(beast::string_view s) { return {s.data(), s.size()}; }
beast::string_view Beast(std::string_view s) { return {s.data(), s.size()}; }

// Each byte goes through unsigned char before std::tolower, which takes only values representable
// as unsigned char or EOF. Case mapping follows the current C locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Only spaces and tabs are stripped from the two ends; other whitespace, such as a line break,
// stays.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits "host:port", "[v6]:port", "host" (port empty) as URLs write them.
void SplitHostPort(std::string_view hostport, std::string* host, std::string* port) {
  // A bracketed IPv6 host: "[::1]:8080" gives host "::1" and port "8080", and "[::1]" gives an
  // empty port. Text after the bracket that does not start with a colon is dropped. Without a
  // closing bracket the text falls through to the colon split below.
  if (!hostport.empty() && hostport.front() == '[') {
    size_t close = hostport.find(']');
    if (close != std::string_view::npos) {
      *host = std::string(hostport.substr(1, close - 1));
      std::string_view rest = hostport.substr(close + 1);
      *port = rest.starts_with(":") ? std::string(rest.substr(1)) : "";
      return;
    }
  }
  // The last colon splits, so an unbracketed IPv6 literal such as "::1" yields host ":" and port
  // "1".
  size_t colon = hostport.rfind(':');
  if (colon == std::string_view::npos) {
    *host = std::string(hostport);
    port->clear();
    return;
  }
  *host = std::string(hostport.substr(0, colon));
  *port = std::string(hostport.substr(colon + 1));
}

// Standard Base64 with padding. Each full 3-byte group gives four characters. A trailing single
// byte gives two characters plus "==", and two trailing bytes give three plus "=". For "u:p" plus
// four more bytes (7 in all), the loop takes two groups and leaves one byte, giving 4 + 4 + 4 = 12
// characters.
std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v =
        (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Only IPv4 or IPv6 literal text parses; host names and anything else give nullopt instead of an
// error.
std::optional<asio::ip::address> ParseIp(std::string_view s) {
  boost::system::error_code ec;
  auto a = asio::ip::make_address(std::string(s), ec);
  if (ec) return std::nullopt;
  return a;
}

bool InCidr(std::string_view cidr, const asio::ip::address& ip) {
  boost::system::error_code ec;
  if (ip.is_v4()) {
    auto net = asio::ip::make_network_v4(std::string(cidr), ec);
    if (ec) return false;
    return asio::ip::make_network_v4(ip.to_v4(), net.prefix_length()).network() == net.network();
  }
  auto net = asio::ip::make_network_v6(std::string(cidr), ec);
  if (ec) return false;
  return asio::ip::make_network_v6(ip.to_v6(), net.prefix_length()).network() == net.network();
}

// True when one NO_PROXY entry names host:port.
bool NoProxyMatches(std::string_view entry, const std::string& host, std::string_view port) {
  if (entry == "*") return true;
  auto ip = ParseIp(host);
  // An entry with a slash is a CIDR range, and it can match only a host given as an IP literal.
  if (entry.find('/') != std::string_view::npos) return ip && InCidr(entry, *ip);
  // A bare IP entry matches that address on any port.
  if (auto entry_ip = ParseIp(entry)) return ip && *ip == *entry_ip;
  std::string name, entry_port;
  SplitHostPort(entry, &name, &entry_port);
  if (auto entry_ip = ParseIp(name)) {
    return ip && *ip == *entry_ip && (entry_port.empty() || entry_port == port);
  }
  // "*.example.com" and ".example.com" match only subdomains, while "example.com" also matches the
  // bare name. The compared suffix starts with a dot, so "a.example.com" matches "example.com" but
  // "badexample.com" does not.
  if (name.starts_with("*.")) name.erase(0, 1);
  bool match_bare = false;
  if (!name.starts_with(".")) {
    match_bare = true;
    name = "." + name;
  }
  bool hit = host.ends_with(name) || (match_bare && host == name.substr(1));
  return hit && (entry_port.empty() || entry_port == port);
}

}  // namespace

std::string RoutePath(std::string_view target) {
  if (auto url = ParseAbsoluteUrl(target)) {
    std::string_view req = url->request;
    return std::string(req.substr(0, req.find_first_of("?#")));
  }
  return std::string(target.substr(0, target.find_first_of("?#")));
}

std::optional<AbsoluteUrl> ParseAbsoluteUrl(std::string_view target) {
  size_t sep = target.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string_view scheme = target.substr(0, sep);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  std::string_view rest = target.substr(sep + 3);
  size_t path_at = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_at);
  // User info has no place in a request line; drop it rather than send it on.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.empty()) return std::nullopt;
  AbsoluteUrl url;
  url.scheme = Lower(scheme);
  SplitHostPort(authority, &url.host, &url.port);
  url.host = Lower(url.host);
  // A missing port defaults by scheme: 443 for https and 80 for every other scheme.
  if (url.port.empty()) url.port = url.scheme == "https" ? "443" : "80";
  std::string_view tail = path_at == std::string_view::npos ? "" : rest.substr(path_at);
  if (size_t hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  url.request = tail.starts_with("/") ? std::string(tail) : "/" + std::string(tail);
  return url;
}

ProxyEnvironment ProxyEnvironmentFromEnv() {
  // Each variable is looked up in upper case first, then lower case. An empty value counts as
  // unset, so an empty HTTP_PROXY falls through to http_proxy.
  auto any = [](const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
      const char* v = std::getenv(name);
      if (v != nullptr && *v != '\0') return std::string(v);
    }
    return std::string();
  };
  return {any("HTTP_PROXY", "http_proxy"), any("NO_PROXY", "no_proxy")};
}

// A nullopt result means connect directly: when no proxy is configured, for localhost and loopback
// addresses, and when any NO_PROXY entry matches. Otherwise the result is the proxy's host and
// port, plus a Basic credential built from user info in the proxy address. A proxy address that
// cannot be used is an error, not a direct connection.
Result<std::optional<Upstream>> UpstreamFor(const ProxyEnvironment& env, std::string_view host_in,
                                            std::string_view port) {
  if (env.http_proxy.empty()) return std::nullopt;
  std::string host = Lower(host_in);
  if (host == "localhost") return std::nullopt;
  if (auto ip = ParseIp(host); ip && ip->is_loopback()) return std::nullopt;
  std::string_view list = env.no_proxy;
  // NO_PROXY is a comma-separated list. Each entry is trimmed and lowercased; empty entries, such
  // as those from ",," or a trailing comma, are skipped.
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string entry = Lower(Trim(list.substr(0, comma)));
    list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
    if (!entry.empty() && NoProxyMatches(entry, host, port)) return std::nullopt;
  }
  std::string proxy = env.http_proxy;
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  auto url = ParseAbsoluteUrl(proxy);
  if (!url) return Fail(fmt::format("invalid proxy address \"{}\"", env.http_proxy));
  if (url->scheme != "http") {
    return Fail(fmt::format("proxy scheme \"{}\" is not supported", url->scheme));
  }
  Upstream up{url->host, url->port, ""};
  size_t sep = proxy.find("://") + 3;
  std::string_view authority = std::string_view(proxy).substr(sep);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    up.authorization = "Basic " + Base64(authority.substr(0, at));
  }
  return std::optional<Upstream>(std::move(up));
}

namespace {

constexpr char kNonProxyText[] = "This is a proxy server. Does not respond to non-proxy requests.";

using RequestParser = http::request_parser<http::buffer_body>;
// Bodies are relayed, never held, so they need no limit. (Boost 1.74 compares
// a length against an empty limit as exceeded, so "no limit" is the largest.)
constexpr std::uint64_t kNoBodyLimit = std::numeric_limits<std::uint64_t>::max();
using ResponseParser = http::response_parser<http::buffer_body>;

// Reads and drops the rest of a request body, so that the next request on the
// connection starts where it should.
bool DiscardBody(tcp::socket& s, beast::flat_buffer& buf, RequestParser& p) {
  // The parser writes body bytes into the scratch buffer, which is handed back on every pass, so
  // earlier bytes are overwritten. need_buffer only means the scratch filled up. Any other error
  // returns false, and the callers then end the connection without an answer.
  char scratch[8192];
  while (!p.is_done()) {
    p.get().body().data = scratch;
    p.get().body().size = sizeof scratch;
    beast::error_code ec;
    http::read_some(s, buf, p, ec);
    if (ec && ec != http::error::need_buffer) return false;
  }
  return true;
}

// Sends a small complete answer. Returns whether the connection can go on.
bool Answer(tcp::socket& s, int status, std::string_view content_type, std::string body,
            bool keep_alive, bool head) {
  // Builds an HTTP/1.1 response whose Content-Length comes from prepare_payload. For HEAD only the
  // header is written, still carrying the body's length. A false return, on a write error or when
  // keep_alive is false, tells the caller to close.
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  if (!content_type.empty()) res.set(http::field::content_type, Beast(content_type));
  // The nosniff header is added only when there is a body.
  if (!body.empty()) res.set("X-Content-Type-Options", "nosniff");
  res.body() = std::move(body);
  res.prepare_payload();
  res.keep_alive(keep_alive);
  beast::error_code ec;
  if (head) {
    http::response_serializer<http::string_body> sr{res};
    http::write_header(s, sr, ec);
  } else {
    http::write(s, res, ec);
  }
  return !ec && keep_alive;
}

// The handler's view of an answer on a Beast connection.
class BeastResponseWriter : public ResponseWriter {
 public:
  // Gathers the targets handler's headers and status into one string-body response and sends it
  // whole on the first Write. Any later Write fails. The first WriteHeader fixes the status, later
  // calls are ignored, and the status stays 200 if none is set.
  BeastResponseWriter(tcp::socket& s, bool keep_alive, bool head)
      : s_(s), keep_alive_(keep_alive), head_(head) {}

  void SetHeader(const std::string& name, const std::string& value) override {
    res_.set(name, value);
  }
  void WriteHeader(int status) override {
    if (!status_set_) res_.result(static_cast<unsigned>(status));
    status_set_ = true;
  }
  platform::Status Write(std::string_view body) override {
    if (sent_) return Fail("the answer has been sent already");
    sent_ = true;
    res_.version(11);
    res_.body() = std::string(body);
    res_.prepare_payload();
    // keep_alive rewrites the Connection field, so it runs after the handler's SetHeader calls and
    // takes precedence over any Connection value they set.
    res_.keep_alive(keep_alive_);
    beast::error_code ec;
    if (head_) {
      http::response_serializer<http::string_body> sr{res_};
      http::write_header(s_, sr, ec);
    } else {
      http::write(s_, res_, ec);
    }
    if (ec) {
      // The flag makes Finish end the connection even when the handler ignores the returned error.
      failed_ = true;
      return Fail(fmt::format("write tcp: {}", ec.message()));
    }
    return {};
  }
  // Sends the answer when the handler wrote no body. Returns whether the
  // connection can go on.
  bool Finish() {
    // A handler that set only headers, or nothing at all, still produces a response with an empty
    // body.
    if (!sent_) (void)Write("");
    return keep_alive_ && !failed_;
  }

 private:
  tcp::socket& s_;
  bool keep_alive_;
  bool head_;
  bool status_set_ = false;
  bool sent_ = false;
  bool failed_ = false;
  http::response<http::string_body> res_{http::status::ok, 11};
};

// Hop-by-hop fields belong to one connection and are not passed on; the
// framing fields (Content-Length, Transfer-Encoding) stay, because the body is
// relayed piece by piece in the framing it came in.
template <class Fields>
void DropHopByHop(Fields& f) {
  // The names listed in Connection and Proxy-Connection are collected before anything is erased,
  // because erasing those two fields first would lose the list. For example, "Connection: close,
  // X-Trace, Content-Length" removes Connection and X-Trace, but keeps Content-Length.
  std::vector<std::string> named;
  for (auto field : {http::field::connection, http::field::proxy_connection}) {
    for (auto it = f.find(field); it != f.end() && it->name() == field; ++it) {
      std::string_view v = Std(it->value());
      while (!v.empty()) {
        size_t comma = v.find(',');
        std::string token = Lower(Trim(v.substr(0, comma)));
        if (!token.empty()) named.push_back(token);
        v = comma == std::string_view::npos ? "" : v.substr(comma + 1);
      }
    }
  }
  for (const auto& name : named) {
    if (name != "content-length" && name != "transfer-encoding") f.erase(name);
  }
  for (auto field :
       {http::field::connection, http::field::proxy_connection, http::field::keep_alive,
        http::field::proxy_authenticate, http::field::proxy_authorization, http::field::te,
        http::field::trailer, http::field::upgrade}) {
    f.erase(field);
  }
}

enum class RelayResult { kDone, kReadFailed, kWriteFailed };

// Copies a message body from `in` (whose header `p` has read) to `out` (whose
// serializer `sr` has sent the header) as it arrives, never holding more than
// one piece.
template <bool isRequest>
RelayResult RelayBody(tcp::socket& in, beast::flat_buffer& in_buf,
                      http::parser<isRequest, http::buffer_body>& p, tcp::socket& out,
                      http::serializer<isRequest, http::buffer_body>& sr) {
  // The serializer was built on the same message the parser fills, so rewriting the body
  // descriptor after each read is what hands the piece to the writer. Each pass lends the parser
  // the 16 KiB piece, reads into it, then points the descriptor at just the bytes read. more stays
  // true until the parser is done.
  char piece[16384];
  beast::error_code ec;
  while (!p.is_done()) {
    p.get().body().data = piece;
    p.get().body().size = sizeof piece;
    http::read_some(in, in_buf, p, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return RelayResult::kReadFailed;
    // The parser lowers body().size by the bytes it stored, so the count read is the difference. A
    // piece left with size 15000 means 16384 - 15000 = 1384 bytes arrived.
    size_t got = sizeof piece - p.get().body().size;
    p.get().body().data = got > 0 ? piece : nullptr;
    p.get().body().size = got;
    p.get().body().more = !p.is_done();
    // A read that yields no body bytes (only framing, such as a chunk header) is followed by
    // another read, not a write.
    if (got == 0 && !p.is_done()) continue;
    http::write(out, sr, ec);
    // From the serializer, need_buffer means the piece was sent and it is waiting for the next
    // one; this is the normal case while more is true.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return RelayResult::kWriteFailed;
  }
  // A message with no body, or whose last read produced no bytes, still needs one write with more
  // set to false so the serializer can finish, which for chunked output is the last chunk.
  if (!sr.is_done()) {
    p.get().body().data = nullptr;
    p.get().body().size = 0;
    p.get().body().more = false;
    http::write(out, sr, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return RelayResult::kWriteFailed;
  }
  return RelayResult::kDone;
}

// Waits until the origin server starts its answer. False when the client
// hangs up first: nobody is left to read the answer, and a server that never
// answers must not hold the connection's descriptors for good.
bool AwaitServer(tcp::socket& server, tcp::socket& client) {
  // The server entry wakes on incoming data, or on a hang-up or error, which the read then
  // reports. The client entry asks only for hang-up events, so client data alone does not end the
  // wait. poll has no timeout.
  pollfd fds[2] = {{server.native_handle(), POLLIN, 0}, {client.native_handle(), POLLRDHUP, 0}};
  for (;;) {
    int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return true;  // let the read itself report what is wrong
    }
    if (fds[0].revents != 0) return true;
    if ((fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
  }
}

// Tries the resolved addresses in order until one connects. Each failure message names the host,
// because ServeProxy passes it to the client in a 502. A failure to set no_delay is ignored.
Result<tcp::socket> Connect(asio::io_context& ioc, const std::string& host,
                            const std::string& port) {
  tcp::resolver resolver(ioc);
  beast::error_code ec;
  auto results = resolver.resolve(host, port, ec);
  if (ec) return Fail(fmt::format("dial tcp: lookup {}: {}", host, ec.message()));
  tcp::socket s(ioc);
  asio::connect(s, results, ec);
  if (ec) return Fail(fmt::format("dial tcp {}:{}: {}", host, port, ec.message()));
  s.set_option(tcp::no_delay(true), ec);
  return s;
}

// Forwards one proxy-form request and its answer. Returns whether the client
// connection can go on.
bool ServeProxy(asio::io_context& ioc, tcp::socket& client, beast::flat_buffer& client_buf,
                RequestParser& req_p, const ProxyEnvironment& env) {
  auto& req = req_p.get();
  const bool head = req.method() == http::verb::head;
  bool keep_alive = req.keep_alive();
  // Every refusal first drains the request body, so on a kept-alive connection the next request is
  // read from its start. If draining fails, the connection ends without an answer.
  auto refuse = [&](int status, std::string text) {
    if (!DiscardBody(client, client_buf, req_p)) return false;
    return Answer(client, status, "text/plain; charset=utf-8", std::move(text) + "\n", keep_alive,
                  head);
  };
  if (req.method() == http::verb::connect) {
    return refuse(501, "tunnelling (CONNECT) is not supported");
  }
  auto url = ParseAbsoluteUrl(Std(req.target()));
  // An origin-form request for any path other than /targets arrives here and gets a 500.
  if (!url) return refuse(500, kNonProxyText);
  if (url->scheme != "http") {
    return refuse(501, fmt::format("unsupported protocol scheme \"{}\"", url->scheme));
  }
  auto upstream = UpstreamFor(env, url->host, url->port);
  // An unusable HTTP_PROXY setting fails every proxied request with a 502 that carries the
  // configuration message.
  if (!upstream) return refuse(502, upstream.error().message());

  // Through a proxy, the connection goes to the proxy and the absolute-form target is kept. A
  // direct request goes to the origin server, and the target is cut to its request part.
  const std::string& host = *upstream ? (*upstream)->host : url->host;
  const std::string& port = *upstream ? (*upstream)->port : url->port;
  auto server = Connect(ioc, host, port);
  if (!server) return refuse(502, server.error().message());

  // A client that waits for "100 Continue" gets it from us; the origin server
  // then sees an ordinary request.
  bool expects_continue = beast::iequals(req[http::field::expect], "100-continue");
  req.erase(http::field::expect);
  DropHopByHop(req.base());
  if (*upstream) {
    if (!(*upstream)->authorization.empty()) {
      // DropHopByHop erased any Proxy-Authorization from the client, so only the configured
      // credential goes to the next hop.
      req.set(http::field::proxy_authorization, (*upstream)->authorization);
    }
  } else {
    req.target(url->request);
  }
  if (req.find(http::field::host) == req.end()) {
    req.set(http::field::host, url->port == "80" ? url->host : url->host + ":" + url->port);
  }
  // One outgoing connection per request keeps the proxy stateless.
  req.keep_alive(false);

  beast::error_code ec;
  if (expects_continue) {
    // This goes out before anything reaches the server. A client that waits for it would otherwise
    // never send its body. A write error here means the client is gone.
    http::response<http::empty_body> cont{http::status::continue_, 11};
    http::write(client, cont, ec);
    if (ec) return false;
  }
  http::request_serializer<http::buffer_body> req_sr{req};
  http::write_header(*server, req_sr, ec);
  // No final answer has reached the client yet, so a failed header write can still be reported as
  // a 502.
  if (ec) return refuse(502, fmt::format("write to {}:{}: {}", host, port, ec.message()));
  switch (RelayBody(client, client_buf, req_p, *server, req_sr)) {
    case RelayResult::kDone:
      break;
    // When the client's body cannot be read, nothing more can be said to the client. When the
    // server stops taking the body, the client gets a 502 and the connection closes, because its
    // body may be partly unread.
    case RelayResult::kReadFailed:
      return false;
    case RelayResult::kWriteFailed:
      return Answer(client, 502, "text/plain; charset=utf-8",
                    fmt::format("write to {}:{}: request body not taken\n", host, port), false,
                    head);
  }

  beast::flat_buffer server_buf;
  // Interim answers other than a protocol switch carry nothing for the client:
  // read past them to the final one.
  std::optional<ResponseParser> res_p;
  if (!AwaitServer(*server, client)) return false;
  // Each answer gets a fresh parser. For HEAD, skip makes the parser expect no body, whatever the
  // header says. The loop stops on an error, on a final status, or on 101.
  do {
    res_p.emplace();
    res_p->body_limit(kNoBodyLimit);
    if (head) res_p->skip(true);
    http::read_header(*server, server_buf, *res_p, ec);
  } while (!ec && res_p->get().result_int() >= 100 && res_p->get().result_int() < 200 &&
           res_p->get().result_int() != 101);
  if (ec) {
    return Answer(client, 502, "text/plain; charset=utf-8",
                  fmt::format("read from {}:{}: {}\n", host, port, ec.message()), false, head);
  }
  auto& res = res_p->get();
  const int status = res.result_int();
  // framed means the client can find the end of the body without the connection closing. A 200
  // with neither Content-Length nor chunking runs to the server's end of stream, so the client
  // connection must close after it.
  const bool framed =
      head || status == 204 || status == 304 || res.has_content_length() || res.chunked();
  DropHopByHop(res.base());
  if (res.chunked() && req.version() < 11) {
    // An HTTP/1.0 client cannot read chunks: send the bare body and end the
    // connection after it.
    res.chunked(false);
    keep_alive = false;
  }
  // Keep-alive survives only when the client asked for it, the body is framed and the status is
  // not 101. For example, a 200 with Content-Length sent to a keep-alive client keeps the
  // connection open.
  keep_alive = keep_alive && framed && status != 101;
  // The answer always goes out as HTTP/1.1, whatever version the server spoke.
  res.version(11);
  res.keep_alive(keep_alive);
  http::response_serializer<http::buffer_body> res_sr{res};
  http::write_header(client, res_sr, ec);
  if (ec) return false;
  if (RelayBody(*server, server_buf, *res_p, client, res_sr) != RelayResult::kDone) return false;
  return keep_alive;
}

void ServeConnection(asio::io_context& ioc, tcp::socket client, const HttpHandler& targets,
                     const ProxyEnvironment& env) {
  // Serves the connection's requests in order until an error, an answer that ends reuse, or the
  // client closing. Bytes read past one request stay in buf for the next one, while each request
  // gets a fresh parser. /targets goes to the handler after its body is drained; everything else
  // goes to ServeProxy.
  beast::flat_buffer buf;
  beast::error_code ec;
  for (;;) {
    RequestParser req_p;
    req_p.body_limit(kNoBodyLimit);
    http::read_header(client, buf, req_p, ec);
    if (ec) {
      // A clean close or a reset between requests ends quietly. Any other header error, such as a
      // malformed request line or field, gets a 400 and then the close.
      if (ec != http::error::end_of_stream && ec != asio::error::eof &&
          ec != asio::error::connection_reset) {
        Answer(client, 400, "text/plain; charset=utf-8", "400 Bad Request", false, false);
      }
      break;
    }
    auto& req = req_p.get();
    const bool head = req.method() == http::verb::head;
    bool go_on;
    if (RoutePath(Std(req.target())) == "/targets") {
      bool keep_alive = req.keep_alive();
      if (!DiscardBody(client, buf, req_p)) break;
      BeastResponseWriter w(client, keep_alive, head);
      targets(w);
      go_on = w.Finish();
    } else {
      go_on = ServeProxy(ioc, client, buf, req_p, env);
    }
    if (!go_on) break;
  }
  // Shutting the sending side before closing lets the client read end of stream after the last
  // answer. Errors are ignored because the connection is ending anyway.
  client.shutdown(tcp::socket::shutdown_send, ec);
  client.close(ec);
}

std::string Lowercase1(std::string s) {
  // Only the first character is lowercased, turning a system message such as "Address already in
  // use" into "address already in use" inside the listen errors.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

Result<ListenAddress> ParseListenAddress(std::string_view addr) {
  // A colon is required, so "8080" is refused while ":8080" listens on every address. Named ports
  // and an empty port go to the resolver unchecked.
  if (addr.find(':') == std::string_view::npos) {
    return Fail(fmt::format("listen tcp: address {}: missing port in address", addr));
  }
  ListenAddress out;
  SplitHostPort(addr, &out.host, &out.port);
  // The resolver takes a number above 65535 modulo 65536 and would listen on
  // a port nobody asked for.
  if (!out.port.empty() && out.port.find_first_not_of("0123456789") == std::string::npos) {
    uint32_t value = 0;
    for (char c : out.port) {
      // The check runs after every digit, so the value cannot overflow: "70000" passes 65535 at
      // its fifth digit and fails.
      value = value * 10 + static_cast<uint32_t>(c - '0');
      if (value > 65535) return Fail(fmt::format("listen tcp: address {}: invalid port", out.port));
    }
  }
  return out;
}

namespace {

// Opens the listening socket for "host:port"; an empty host listens on every
// address of the machine, a host name on the first address it resolves to
// (IPv4 preferred, as "localhost" is meant to be 127.0.0.1).
Result<tcp::acceptor> Listen(asio::io_context& ioc, const std::string& addr) {
  auto parsed = ParseListenAddress(addr);
  if (!parsed) return Fail(parsed.error());
  const std::string& host = parsed->host;
  // An empty port becomes "0", which lets the system choose one.
  const std::string port = parsed->port.empty() ? "0" : parsed->port;
  beast::error_code ec;
  tcp::endpoint ep;
  tcp::resolver resolver(ioc);
  if (host.empty()) {
    // An empty host tries the IPv6 wildcard first, and falls back to the IPv4 wildcard when that
    // does not resolve.
    auto results = resolver.resolve(tcp::v6(), "::", port, ec);
    if (ec || results.empty()) {
      results = resolver.resolve(tcp::v4(), "0.0.0.0", port, ec);
    }
    if (ec || results.empty()) {
      return Fail(fmt::format("listen tcp {}: {}", addr, Lowercase1(ec.message())));
    }
    ep = results.begin()->endpoint();
  } else {
    auto results = resolver.resolve(host, port, ec);
    if (ec || results.empty()) {
      return Fail(fmt::format("listen tcp: lookup {}: {}", host, Lowercase1(ec.message())));
    }
    ep = results.begin()->endpoint();
    for (const auto& r : results) {
      if (r.endpoint().address().is_v4()) {
        ep = r.endpoint();
        break;
      }
    }
  }
  tcp::acceptor acceptor(ioc);
  // This is the address as it appears in error messages, bracketed when it is IPv6.
  std::string shown = ep.address().is_v6()
                          ? fmt::format("[{}]:{}", ep.address().to_string(), ep.port())
                          : fmt::format("{}:{}", ep.address().to_string(), ep.port());
  acceptor.open(ep.protocol(), ec);
  if (ec) return Fail(fmt::format("listen tcp {}: socket: {}", shown, Lowercase1(ec.message())));
  // Turning v6_only off lets the IPv6 wildcard socket take IPv4 clients as well. Failures of this
  // option and of reuse_address are ignored.
  if (ep.address().is_v6() && host.empty()) acceptor.set_option(asio::ip::v6_only(false), ec);
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(ep, ec);
  if (ec) return Fail(fmt::format("listen tcp {}: bind: {}", shown, Lowercase1(ec.message())));
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Fail(fmt::format("listen tcp {}: listen: {}", shown, Lowercase1(ec.message())));
  return acceptor;
}

}  // namespace

void Proxy(BatchSystem& driver, const std::string& addr) {
  // ioc, env and targets are shared by reference with every connection thread, and the accept loop
  // below has no exit. Connections are served concurrently, each on its own detached thread.
  const ProxyEnvironment env = ProxyEnvironmentFromEnv();
  const HttpHandler targets = PrometheusTargetsHandler(driver);
  platform::GlobalLogger().Info(fmt::format("starting proxy server at {}", addr));

  asio::io_context ioc;
  auto acceptor = Listen(ioc, addr);
  if (!acceptor) platform::GlobalLogger().Fatal(acceptor.error(), "listen and serve");

  // A failed accept (out of descriptors, a connection reset while queued) is
  // waited out, never fatal: the server keeps serving what it can.
  std::chrono::milliseconds backoff{0};
  for (;;) {
    tcp::socket client(ioc);
    beast::error_code ec;
    acceptor->accept(client, ec);
    if (ec) {
      // The wait doubles across consecutive failures: 5, 10, 20, 40, 80, 160, 320, 640, then 1000
      // ms from there on. One successful accept resets it to zero.
      backoff = backoff.count() == 0 ? std::chrono::milliseconds(5)
                                     : std::min(backoff * 2, std::chrono::milliseconds(1000));
      std::this_thread::sleep_for(backoff);
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    client.set_option(tcp::no_delay(true), ec);
    try {
      // The socket is moved into the thread, which closes it when ServeConnection returns.
      // std::ref and std::cref pass the shared objects without copying them.
      std::thread(ServeConnection, std::ref(ioc), std::move(client), std::cref(targets),
                  std::cref(env))
          .detach();
    } catch (const std::system_error&) {
      // No thread to be had: the thread's copy of the socket is destroyed
      // with the exception, which closes this one connection.
    }
  }
}

}  // namespace varlo
