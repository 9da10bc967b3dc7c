/*
 * Drives the update checker against local test servers. A published manifest is fetched over HTTPS
 * and either offers a newer release, answers none, or fails with a descriptive text. The fixture
 * publishes manifest bodies, builds settings for an endpoint, and provides servers that are
 * trusted, untrusted, plain HTTP or on old TLS. Error cases check only that the text contains an
 * expected phrase. A raw loopback socket supplies a port that refuses or never answers, and the
 * manifest parser is also called directly to test the nesting bound at two depths.
 */
#include <chrono>
#include <functional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../unit/support/json_nesting.h"
#include "shell/updater/manifest.h"
#include "updater_fixture.h"

namespace quarn::updater_test {
namespace {

using shell::updater::check;
using shell::updater::update_json;
using Json = nlohmann::ordered_json;

// A port on 127.0.0.1 that listens but never accepts, or (listening false) one that nothing listens on.
class LoopbackPort {
 public:
  // Binding to port 0 on loopback lets the system pick a free port, which getsockname reads back.
  // When not listening the socket is closed at once, so connections to that port fail. When
  // listening with a backlog of 4 and never accepting, the kernel queues connections but nothing
  // ever answers them.
  explicit LoopbackPort(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    if (listening) {
      EXPECT_EQ(::listen(fd_, 4), 0);
    } else {
      ::close(fd_);
      fd_ = -1;
    }
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The scheme is https, so the checker goes on to connect rather than refusing the address as
  // plain http.
  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/latest.json"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class CheckTest : public UpdaterTest {};

TEST_F(CheckTest, OffersNewerVersionWithTheManifestFields) {
  Json m = manifest("1.0.0-alpha.2", "https://127.0.0.1/pkg.tar.gz", "c2ln");
  // The manifest's own text stands in the answer as it came: spacing, a byte-order mark left aside.
  auto found = check(settings(publish_manifest("\xEF\xBB\xBF" + m.dump(2) + "\n")));
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  const auto& update = **found;
  EXPECT_EQ(update.download_url, "https://127.0.0.1/pkg.tar.gz");
  EXPECT_EQ(update.signature, "c2ln");
  // The second argument is echoed as `rid`, and `currentVersion` comes from the fixture's
  // settings.
  const std::string answer = update_json(update, 7);
  EXPECT_EQ(answer, R"({"rid":7,"currentVersion":"1.0.0-alpha.1","version":"1.0.0-alpha.2",)"
                    R"("date":"2025-06-01T12:00:00Z","body":"Faster search.","rawJson":)" +
                        m.dump(2) + "\n}");
  EXPECT_EQ(Json::parse(answer)["rawJson"], m);
}

// Without `notes` and `pub_date` the answer still carries `date` and `body`, each as null.
TEST_F(CheckTest, OmittedNotesAndDateAreNull) {
  Json m = {{"version", "2.0.0"},
            {"platforms", {{"linux-x86_64", {{"url", "https://127.0.0.1/p"}, {"signature", "s"}}}}}};
  auto found = check(settings(publish_manifest(m.dump())));
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  Json out = Json::parse(update_json(**found, 1));
  EXPECT_TRUE(out["date"].is_null());
  EXPECT_TRUE(out["body"].is_null());
}

TEST_F(CheckTest, AnswersNoneUnlessTheReleaseIsNewer) {
  // Equal and older versions give no update. A leading `v` and build metadata do not count, and
  // under semantic versioning `1.0.0-alpha` ranks below `1.0.0-alpha.1`.
  for (const char* version : {"1.0.0-alpha.1", "v1.0.0-alpha.1+build.5", "1.0.0-alpha", "0.9.9"}) {
    auto found = check(settings(publish_manifest(manifest(version, "https://127.0.0.1/p", "s").dump())));
    ASSERT_TRUE(found.has_value()) << version << ": " << found.error();
    EXPECT_FALSE(found->has_value()) << version;
  }
  // The running version needs no package, so a manifest without this platform is still "latest".
  auto found = check(settings(publish_manifest(R"({"version":"1.0.0-alpha.1","platforms":{}})")));
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_FALSE(found->has_value());
}

TEST_F(CheckTest, RefusesUnsafeOrFailingConnections) {
  std::string body = manifest("2.0.0", "https://127.0.0.1/p", "s").dump();
  std::string name = unique(".json");
  write_file(world().www / name, body);
  // Closed at once, so nothing listens on its port.
  LoopbackPort closed(false);

  struct Case {
    const char* label;
    std::string endpoint;
    bool extra_ca;
    const char* expected;
  };
  const Case cases[] = {
      {"unreachable", closed.url(), true, "could not fetch the update manifest: Failed to connect"},
      {"certificate from another authority", world().untrusted.origin + "/" + name, true,
       "the certificate of the update server is not trusted"},
      {"system store only", world().trusted.origin + "/" + name, false,
       "the certificate of the update server is not trusted"},
      {"plain http", world().plain.origin + "/" + name, true, "refused to fetch the update manifest over http"},
      {"redirect to plain http", world().trusted.origin + "/redirect?to=" + world().plain.origin + "/" + name, true,
       "only HTTPS is allowed"},
      {"TLS older than 1.2", world().old_tls.origin + "/" + name, true, "could not fetch the update manifest"},
      {"missing file", world().trusted.origin + "/" + unique(".json"), true,
       "the update server answered HTTP status 404 for the update manifest"},
      {"not an address", "latest.json", true, "the address of the update manifest is not valid"},
  };
  for (const auto& c : cases) {
    UpdaterSettings s = settings(c.endpoint);
    // Without the extra CA file only the system store is used, and it does not trust the test
    // servers.
    if (!c.extra_ca) s.extra_ca_file.reset();
    auto found = check(s);
    ASSERT_FALSE(found.has_value()) << c.label;
    EXPECT_NE(found.error().find(c.expected), std::string::npos) << c.label << ": " << found.error();
  }
  // Neither the plain server nor the untrusted one nor the one of old TLS handed out the manifest.
  EXPECT_TRUE(world().plain.requests().empty());
  EXPECT_TRUE(world().untrusted.requests().empty());
  EXPECT_TRUE(world().old_tls.requests().empty());
}

// A TLS session the client kept from a request that trusted the test authority must not let a later request that
// trusts the system store only skip the certificate check.
TEST_F(CheckTest, TrustIsCheckedAgainOnAResumedSession) {
  std::string endpoint = publish_manifest(manifest("2.0.0", "https://127.0.0.1/p", "s").dump());
  // Alternating three times lets a session kept from each trusted request be offered to the next
  // store-only one. Every store-only request must still be refused.
  for (int round = 0; round < 3; ++round) {
    auto trusted = check(settings(endpoint));
    ASSERT_TRUE(trusted.has_value()) << round << ": " << trusted.error();
    UpdaterSettings store_only = settings(endpoint);
    store_only.extra_ca_file.reset();
    auto refused = check(store_only);
    ASSERT_FALSE(refused.has_value()) << round;
    EXPECT_NE(refused.error().find("the certificate of the update server is not trusted"), std::string::npos)
        << round << ": " << refused.error();
  }
}

TEST_F(CheckTest, ServerThatNeverAnswersTimesOut) {
  LoopbackPort silent(true);
  UpdaterSettings s = settings(silent.url());
  s.limits.manifest_timeout = std::chrono::milliseconds(1500);
  auto start = std::chrono::steady_clock::now();
  auto found = check(s);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(found.has_value());
  EXPECT_NE(found.error().find("did not deliver the update manifest in time"), std::string::npos) << found.error();
  // The 15-second bound leaves ample room over the 1.5-second limit and still catches a check that
  // waits without any limit.
  EXPECT_LT(elapsed, std::chrono::seconds(15));
}

TEST_F(CheckTest, RefusesHostileManifests) {
  // Each helper starts from a valid newer manifest and changes one member, so the reported error
  // comes from that change alone.
  auto with = [](const char* key, Json value) {
    Json m = manifest("2.0.0", "https://127.0.0.1/p", "s");
    m[key] = std::move(value);
    return m.dump();
  };
  auto entry_with = [](const char* key, Json value) {
    Json m = manifest("2.0.0", "https://127.0.0.1/p", "s");
    m["platforms"]["linux-x86_64"][key] = std::move(value);
    return m.dump();
  };
  auto without = [](const char* key) {
    Json m = manifest("2.0.0", "https://127.0.0.1/p", "s");
    m.erase(key);
    return m.dump();
  };
  Json no_platform = manifest("2.0.0", "https://127.0.0.1/p", "s");
  no_platform["platforms"].erase("linux-x86_64");
  Json no_signature = manifest("2.0.0", "https://127.0.0.1/p", "s");
  no_signature["platforms"]["linux-x86_64"].erase("signature");
  // A newer release whose manifest nests 400,000 arrays deep in a member nobody reads, well under the size limit.
  std::string deep = R"({"version":"2.0.0","platforms":{},"x":)" + testing::nested(400'000, "[", "", "]") + "}";

  struct Case {
    const char* label;
    std::string body;
    const char* expected;
  };
  // Oversized cases go just past the limit named in their texts: 70000 over 65536 for notes, a url
  // over 4096, and padding of 1100000 over 1048576 bytes. The NUL case needs the explicit length
  // 8, or the string would end at the NUL. Because the whole text fails as JSON, the reader does
  // not stop at that byte. The deep case must be refused by the depth check, not the size check.
  const Case cases[] = {
      {"not JSON", "{\"version\": ", "the update manifest is not valid: it is not JSON"},
      {"text after a NUL byte", with("version", "2.0.0") + std::string("\0,\"x\":1}", 8),
       "the update manifest is not valid: it is not JSON"},
      {"an array", "[1, 2]", "it is array, expected an object"},
      {"version a number", with("version", 2), "`version` is number, expected a string"},
      {"version missing", without("version"), "`version` is missing"},
      {"version not semantic", with("version", "latest"), "`version` \"latest\" is not a semantic version"},
      {"notes huge", with("notes", std::string(70000, 'n')), "`notes` is longer than 65536 characters"},
      {"notes an object", with("notes", Json::object()), "`notes` is object, expected a string"},
      {"pub_date not a date", with("pub_date", "yesterday"), "`pub_date` \"yesterday\" is not an RFC 3339 date"},
      {"platforms missing", without("platforms"), "`platforms` is missing"},
      {"platforms an array", with("platforms", Json::array()), "`platforms` is array, expected an object"},
      {"platform missing", no_platform.dump(), "the update manifest has no package for linux-x86_64"},
      {"platform a text", with("platforms", {{"linux-x86_64", "x"}}),
       "`platforms.linux-x86_64` is string, expected an object"},
      {"url a number", entry_with("url", 443), "`platforms.linux-x86_64.url` is number, expected a string"},
      {"url huge", entry_with("url", "https://127.0.0.1/" + std::string(5000, 'a')),
       "`platforms.linux-x86_64.url` is longer than 4096 characters"},
      {"signature missing", no_signature.dump(), "`platforms.linux-x86_64.signature` is missing"},
      {"over the size limit", with("padding", std::string(1100000, 'p')),
       "the update manifest is larger than the limit of 1048576 bytes"},
      {"deeply nested", deep, "the update manifest is not valid: it nests deeper than 256 levels"},
  };
  // Each body is published under its own name and goes through the full fetch and parse path.
  for (const auto& c : cases) {
    auto found = check(settings(publish_manifest(c.body)));
    ASSERT_FALSE(found.has_value()) << c.label;
    EXPECT_NE(found.error().find(c.expected), std::string::npos) << c.label << ": " << found.error();
  }
}

// The manifest reader holds the shared nesting bound wherever the depth is: in a member nobody reads, in the
// platform entry it reads, and a manifest at the bound still offers its update with its text intact.
TEST(ReleaseManifest, NestingUpToTheSharedBoundIsReadAndDeeperIsRefused) {
  // The nested value sits either beside `platforms`, inside only the root object, or inside the
  // platform entry, within the root, `platforms` and the entry. `enclosing` passes that count to
  // the nesting cases.
  const std::string head =
      R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/p","signature":"s")";
  struct Place {
    const char* name;
    std::size_t enclosing;
    std::function<std::string(const std::string&)> document;
  };
  const Place places[] = {
      {"an unread member", 1, [&](const std::string& value) { return head + R"(}},"x":)" + value + "}"; }},
      {"the platform entry", 3, [&](const std::string& value) { return head + R"(,"x":)" + value + "}}}"; }},
  };
  for (const auto& place : places) {
    for (const auto& c : testing::nesting_cases(place.enclosing)) {
      const std::string text = place.document(c.value);
      auto manifest = shell::updater::parse_release_manifest(text, "linux-x86_64");
      if (c.within) {
        ASSERT_TRUE(manifest.has_value()) << place.name << ", " << c.name << ": " << manifest.error();
        // The raw text must equal the input exactly, even for a document at the bound.
        EXPECT_EQ(manifest->raw_text, text) << place.name << ", " << c.name;
        EXPECT_EQ(manifest->package->url, "https://127.0.0.1/p") << place.name << ", " << c.name;
      } else {
        ASSERT_FALSE(manifest.has_value()) << place.name << ", " << c.name;
        // Here the full error text is compared, not only a phrase.
        EXPECT_EQ(manifest.error(), "the update manifest is not valid: it nests deeper than 256 levels")
            << place.name << ", " << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace quarn::updater_test
