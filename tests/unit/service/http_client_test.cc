// The HTTP POST channel against real peers on 127.0.0.1: a recording HTTP(S) server and a
// proxy, both small Python scripts started per test.
#include "output/http_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace tessera {
namespace {

namespace fs = std::filesystem;

std::string sourceDir() {
  if (const char* s = getenv("TESSERA_SOURCE")) return s;
  std::string here = __FILE__;  // <source>/tests/unit/service/http_client_test.cc
  return fs::path(here).parent_path().parent_path().parent_path().parent_path().string();
}

std::string readFile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A peer script run as a child process; it prints its port first and runs until killed.
class Peer {
 public:
  Peer(const std::string& script, std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     sourceDir() + "/tests/e2e/peers/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The port line, within ten seconds.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1) {
      char buffer[64];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    port_ = atoi(line.c_str());
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  return ntohs(a.sin_port);
}

struct PostResult {
  int result = 0;
  HttpErrorRecord error;
};

// Drives the client as the relay does: open, prepare, post.
PostResult postOnce(const HttpPostConfig& config, const std::string& url, const char* body) {
  HTTPClient client(config);
  const bool tls = url.compare(0, 8, "https://") == 0;
  EXPECT_EQ(client.open(1, url.c_str(), tls), 0);
  EXPECT_EQ(client.prepare(url.c_str()), 0);
  PostResult r;
  r.result = client.post(body, strlen(body));
  client.lastError(&r.error);
  return r;
}

class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tessera-http-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    record_ = root_ + "/requests.jsonl";
    proxyRecord_ = root_ + "/proxy.jsonl";
    platform::Settings s;
    s.root = root_;
    platform::configure(s);
  }
  void TearDown() override {
    platform::configure(platform::Settings{});
    fs::remove_all(root_);
  }
  std::string requests() const { return readFile(record_); }
  std::string proxied() const { return readFile(proxyRecord_); }

  // Makes a self-signed certificate for 127.0.0.1 as <name>.crt and <name>.key.
  void makeCertificate(const std::string& name) {
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout " +
        root_ + "/" + name + ".key -out " + root_ + "/" + name + ".crt >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  void installCaFile(const std::string& name) {
    fs::create_directories(root_ + "/etc/ssl");
    fs::copy_file(root_ + "/" + name + ".crt", root_ + "/etc/ssl/server.crt",
                  fs::copy_options::overwrite_existing);
  }

  std::string root_;
  std::string record_;
  std::string proxyRecord_;
};

TEST_F(HttpClientTest, PostsTheBodyAsJsonToTheUrlWithASlashAppended) {
  Peer sink("http_sink.py", {"--record", record_});
  ASSERT_GT(sink.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(sink.port());
  const char* body = R"({"reader_name":"dock 4","tag_reads":[{"epc":"E2003412"}]})";
  HttpPostConfig config;
  EXPECT_EQ(postOnce(config, base + "/ingest", body).result, 0);
  EXPECT_EQ(postOnce(config, base + "/", "{}").result, 0);

  const std::string got = requests();
  EXPECT_NE(got.find(R"("method": "POST", "path": "/ingest/")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("Content-Type": "application/json")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("Accept": "application/json")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("charsets": "utf-8")"), std::string::npos) << got;
  EXPECT_NE(
      got.find(R"("body": "{\"reader_name\":\"dock 4\",\"tag_reads\":[{\"epc\":\"E2003412\"}]}")"),
      std::string::npos)
      << got;
  EXPECT_EQ(got.find("Authorization"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("request_line": "POST // HTTP/1.1")"), std::string::npos) << got;
}

TEST_F(HttpClientTest, BasicAuthenticationReachesTheServer) {
  Peer sink("http_sink.py", {"--record", record_});
  ASSERT_GT(sink.port(), 0);
  HttpPostConfig config;
  config.HTTPAuthenticationType = 1;  // basic
  snprintf(config.HTTPUserName, sizeof config.HTTPUserName, "%s", "relay");
  snprintf(config.HTTPPassword, sizeof config.HTTPPassword, "%s", "s3cret:x");
  EXPECT_EQ(postOnce(config, "http://127.0.0.1:" + std::to_string(sink.port()), "{}").result, 0);
  // base64("relay:s3cret:x")
  EXPECT_NE(requests().find(R"("Authorization": "Basic cmVsYXk6czNjcmV0Ong=")"), std::string::npos)
      << requests();
}

TEST_F(HttpClientTest, AnyHttpStatusCountsAsDeliveredAndTheHandleIsReused) {
  Peer sink("http_sink.py", {"--record", record_, "--status", "500"});
  ASSERT_GT(sink.port(), 0);
  HttpPostConfig config;
  HTTPClient client(config);
  const std::string url = "http://127.0.0.1:" + std::to_string(sink.port()) + "/x";
  ASSERT_EQ(client.open(1, url.c_str(), false), 0);
  ASSERT_EQ(client.prepare(url.c_str()), 0);
  EXPECT_EQ(client.post("[1]", 3), 0);
  EXPECT_EQ(client.post("[2]", 3), 0);
  const std::string got = requests();
  EXPECT_NE(got.find(R"("body": "[1]")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("body": "[2]")"), std::string::npos) << got;
}

TEST_F(HttpClientTest, AServerThatIsDownIsATransportFailureWithLibcurlsText) {
  HttpPostConfig config;
  PostResult r = postOnce(config, "http://127.0.0.1:" + std::to_string(closedPort()), "{}");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.error.code, 7);  // CURLE_COULDNT_CONNECT
  EXPECT_STREQ(r.error.text, "Couldn't connect to server");

  HTTPClient fresh(config);
  HttpErrorRecord none;
  none.code = 99;
  fresh.lastError(&none);
  EXPECT_EQ(none.code, 0);
  EXPECT_STREQ(none.text, "");
  fresh.lastError(nullptr);
}

TEST_F(HttpClientTest, EnvironmentProxiesAreKeptOutWhenNoneIsConfigured) {
  Peer sink("http_sink.py", {"--record", record_});
  ASSERT_GT(sink.port(), 0);
  const std::string dead = "http://127.0.0.1:" + std::to_string(closedPort());
  setenv("http_proxy", dead.c_str(), 1);
  setenv("all_proxy", dead.c_str(), 1);
  HttpPostConfig config;
  PostResult r = postOnce(config, "http://127.0.0.1:" + std::to_string(sink.port()), "{}");
  unsetenv("http_proxy");
  unsetenv("all_proxy");
  EXPECT_EQ(r.result, 0) << r.error.text;
}

TEST_F(HttpClientTest, HttpsVerifiesAgainstTheCaFileUnderTheRootOnlyWhenAsked) {
  makeCertificate("server");
  makeCertificate("other");
  Peer sink("http_sink.py",
            {"--record", record_, "--cert", root_ + "/server.crt", "--key", root_ + "/server.key"});
  ASSERT_GT(sink.port(), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(sink.port()) + "/tls";

  HttpPostConfig unverified;
  EXPECT_EQ(postOnce(unverified, url, R"({"n":1})").result, 0);

  HttpPostConfig verified;
  verified.VerifyPeer = true;
  verified.VerifyHost = true;
  EXPECT_EQ(postOnce(verified, url, R"({"n":0})").result, -1);  // no CA file under the root yet
  installCaFile("server");
  PostResult trusted = postOnce(verified, url, R"({"n":2})");
  EXPECT_EQ(trusted.result, 0) << trusted.error.text;

  installCaFile("other");
  PostResult untrusted = postOnce(verified, url, R"({"n":3})");
  EXPECT_EQ(untrusted.result, -1);
  EXPECT_EQ(untrusted.error.code, 60);  // CURLE_PEER_FAILED_VERIFICATION
  EXPECT_STRNE(untrusted.error.text, "");

  const std::string got = requests();
  EXPECT_EQ(got.find(R"("body": "{\"n\":0}")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("body": "{\"n\":1}")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("body": "{\"n\":2}")"), std::string::npos) << got;
  EXPECT_EQ(got.find(R"("body": "{\"n\":3}")"), std::string::npos) << got;
}

TEST_F(HttpClientTest, AConfiguredProxyCarriesThePostPlainOrTunnelled) {
  Peer sink("http_sink.py", {"--record", record_});
  Peer proxy("connect_proxy.py", {"--record", proxyRecord_});
  ASSERT_GT(sink.port(), 0);
  ASSERT_GT(proxy.port(), 0);
  const std::string target = "127.0.0.1:" + std::to_string(sink.port());
  HttpPostConfig config;
  config.ProxyEnabled = true;
  snprintf(config.HTTPProxyServerURL, sizeof config.HTTPProxyServerURL, "%s", "127.0.0.1");
  config.HTTPProxyPort = proxy.port();
  EXPECT_EQ(postOnce(config, "http://" + target + "/plain", "[\"p\"]").result, 0);
  config.HTTPProxyTunnel = true;
  EXPECT_EQ(postOnce(config, "http://" + target + "/tunnel", "[\"t\"]").result, 0);

  const std::string via = proxied();
  EXPECT_NE(via.find("\"POST http://" + target + "/plain/ HTTP/1.1\""), std::string::npos) << via;
  EXPECT_NE(via.find("\"CONNECT " + target + " HTTP/1.1\""), std::string::npos) << via;
  const std::string got = requests();
  EXPECT_NE(got.find(R"("body": "[\"p\"]")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("path": "/tunnel/")"), std::string::npos) << got;
}

TEST_F(HttpClientTest, ProxyCredentialsAreSentAndARefusedTunnelFails) {
  Peer sink("http_sink.py", {"--record", record_});
  Peer proxy("connect_proxy.py", {"--record", proxyRecord_, "--auth", "gate:keeper"});
  ASSERT_GT(sink.port(), 0);
  ASSERT_GT(proxy.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(sink.port());
  HttpPostConfig config;
  config.ProxyEnabled = true;
  snprintf(config.HTTPProxyServerURL, sizeof config.HTTPProxyServerURL, "%s", "127.0.0.1");
  config.HTTPProxyPort = proxy.port();
  config.HTTPProxyTunnel = true;

  PostResult refused = postOnce(config, url, "[\"refused\"]");
  EXPECT_EQ(refused.result, -1);

  config.HTTPProxyAuthenticationType = 1;  // basic
  snprintf(config.HTTPProxyUserName, sizeof config.HTTPProxyUserName, "%s", "gate");
  snprintf(config.HTTPProxyPassword, sizeof config.HTTPProxyPassword, "%s", "keeper");
  PostResult admitted = postOnce(config, url, "[\"admitted\"]");
  EXPECT_EQ(admitted.result, 0) << admitted.error.text;

  // base64("gate:keeper")
  EXPECT_NE(proxied().find(R"("proxy_authorization": "Basic Z2F0ZTprZWVwZXI=")"), std::string::npos)
      << proxied();
  const std::string got = requests();
  EXPECT_EQ(got.find("refused"), std::string::npos) << got;
  EXPECT_NE(got.find("admitted"), std::string::npos) << got;
}

}  // namespace
}  // namespace tessera
