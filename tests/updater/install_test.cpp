/*
 * Exercises the updater's download-and-install path end to end, using the local servers,
 * certificate authorities and minisign keys of the shared test world. The fixture copies a real
 * executable into the install folder. Each test then builds a package, either with tar or with a
 * python script that writes exact tar entries, and signs it. It publishes a manifest, asks check
 * for the offered Update, and hands that Update to download_and_install. Successful installs are
 * checked for new contents, the kept mode, an empty staging folder and the event stream. Refusals
 * are checked for the expected error and an install folder left exactly as set up.
 */
#include <functional>
#include <numeric>
#include <set>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "shell/updater/minisign.h"
#include "updater_fixture.h"

namespace quarn::updater_test {
namespace {

using shell::updater::check;
using shell::updater::download_and_install;
using shell::updater::download_event_json;
using shell::updater::DownloadEvent;
using shell::updater::Update;
using Json = nlohmann::ordered_json;

// The shell script every good package carries; running the installed file and seeing its echo
// proves the new program is the one in place.
constexpr std::string_view new_program = "#!/bin/sh\necho updated to 2.0.0\n";

// Collects the names directly inside dir, without recursing, into a set so a test can compare a
// folder's whole content with one equality.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Masks with 07777 to keep permission, setuid, setgid and sticky bits but drop the file type, so
// the result compares directly with 0750. A failed stat records a test failure and yields 0.
mode_t mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

class InstallTest : public UpdaterTest {
 protected:
  // The base SetUp runs first; then the program is put in place and its bytes are recorded for
  // expect_untouched to compare against.
  void SetUp() override {
    UpdaterTest::SetUp();
    // The installed program is a real executable, so the test can run it while it is replaced.
    fs::copy_file("/bin/sleep", program());
    // 0750 is the mode that both successful and refused installs must leave on the program.
    fs::permissions(program(), static_cast<fs::perms>(0750));
    original_ = read_file(program());
  }

  // A package made by GNU tar holding the new program under `name` ("tolvek-quarn" or "./tolvek-quarn").
  fs::path tar_package(const std::string& name) {
    // The source folder is removed when this function returns, after tar has already written the
    // archive into the served folder.
    TempDir source("package-source");
    write_file(source.path() / "tolvek-quarn", new_program);
    // 0644 differs from the installed 0750, so a test can tell whether the install keeps the old
    // program's mode or takes the archive's.
    fs::permissions(source.path() / "tolvek-quarn", static_cast<fs::perms>(0644));
    // Files under www are served by file name; unique keeps the packages of separate cases and
    // tests apart.
    fs::path out = world().www / unique(".tar.gz");
    std::string log;
    // name is the member tar is told to archive relative to -C, so "./tolvek-quarn" produces an
    // entry whose path keeps the dot-slash prefix. Tar's output is shown if it fails.
    EXPECT_EQ(run({"tar", "-C", source.path().string(), "-czf", out.string(), name}, &log), 0) << log;
    return out;
  }

  // A package made by python's tarfile from an entry list (see make_package.py).
  fs::path crafted_package(const Json& spec) {
    fs::path out = world().www / unique(".tar.gz");
    std::string log;
    // The JSON spec reaches the script on its standard input through run's input argument.
    EXPECT_EQ(run({"python3", data_file("make_package.py"), out.string()}, &log, spec.dump()), 0) << log;
    return out;
  }

  // Publishes a manifest for version 2.0.0 and answers the update that check finds in it.
  Update offered(const std::string& package_url, const std::string& signature) {
    // found is nested: the outer value carries an error string when check fails, the inner
    // optional is empty when no newer version is offered.
    auto found = check(settings(publish_manifest(manifest("2.0.0", package_url, signature).dump())));
    EXPECT_TRUE(found.has_value() && found->has_value()) << (found ? "no update" : found.error());
    // When nothing was found, the failure is already recorded and an empty Update is returned, so
    // the test goes on instead of dereferencing an empty value.
    return found && *found ? **found : Update{};
  }

  // Download address of the package on the trusted HTTPS server, which serves www by file name.
  std::string url_of(const fs::path& package) const {
    return world().trusted.origin + "/" + package.filename().string();
  }

  // What every refusal must leave: the original bytes and mode, no file beside the program in the
  // install folder, and nothing in the staging root.
  void expect_untouched() const {
    EXPECT_EQ(read_file(program()), original_);
    EXPECT_EQ(mode_of(program()), 0750);
    EXPECT_EQ(listing(install_dir()), std::set<std::string>{"tolvek-quarn"});
    EXPECT_TRUE(listing(staging_root()).empty());
  }

  std::string original_;
};

// Parameters: whether minisign signs in legacy mode, and the member name the tar archive uses for
// the program.
class InstallsSignedPackage : public InstallTest,
                              public ::testing::WithParamInterface<std::tuple<bool, std::string>> {};

TEST_P(InstallsSignedPackage, ReplacesTheRunningProgramKeepingItsMode) {
  auto [legacy, name_in_tar] = GetParam();
  fs::path package = tar_package(name_in_tar);
  // minisign's own comment form (tab-separated, with a timestamp) names the release as well as the script's.
  const std::string comment = legacy ? "timestamp:1700000000\tfile:" + package.filename().string() + "\tversion:2.0.0"
                                     : release_comment(package, "2.0.0");
  // The release key signs, so only the comment form and signature mode vary between the two
  // instances.
  Update update = offered(url_of(package), sign(package, world().secret_key, legacy, comment));

  // Runs the old program as sleep 30, so the replacement happens while a process is executing it;
  // Child stops that process at the end of the test.
  Child running;
  running.start({program().string(), "30"});

  std::vector<DownloadEvent> events;
  // The callback keeps every event in arrival order for the checks below.
  auto installed = download_and_install(settings(""), update, [&](const DownloadEvent& e) { events.push_back(e); });
  ASSERT_TRUE(installed.has_value()) << installed.error();

  // The same folder invariants as after a refusal, but with the new contents and still mode 0750,
  // not the archive's 0644.
  EXPECT_EQ(read_file(program()), new_program);
  EXPECT_EQ(mode_of(program()), 0750);
  EXPECT_EQ(listing(install_dir()), std::set<std::string>{"tolvek-quarn"});
  EXPECT_TRUE(listing(staging_root()).empty());
  std::string output;
  // Exit status 0 and the echoed line show that the installed file is the script and is
  // executable.
  EXPECT_EQ(run({program().string()}, &output), 0);
  EXPECT_EQ(output, "updated to 2.0.0\n");
  // The old program kept running from its own image.
  EXPECT_EQ(::kill(running.pid(), 0), 0);

  // The stream must be Started, carrying the package size, then one or more Progress events, then
  // Finished, so it holds at least three events.
  auto size = fs::file_size(package);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(download_event_json(events.front()).dump(),
            Json({{"event", "Started"}, {"data", {{"contentLength", size}}}}).dump());
  EXPECT_EQ(download_event_json(events.back()).dump(), Json({{"event", "Finished"}}).dump());
  std::uint64_t received = 0;
  // Only the middle events are summed; they must all be progress events, and their chunk lengths
  // must add up to the file size, whatever the chunking.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].kind, DownloadEvent::Kind::progress);
    received += events[i].chunk_length;
  }
  EXPECT_EQ(received, size);
  // Checks the JSON form of one progress event, the name and field the event stream uses.
  EXPECT_EQ(download_event_json(events[1]).dump(),
            Json({{"event", "Progress"}, {"data", {{"chunkLength", events[1].chunk_length}}}}).dump());
}

// Two combinations only, not all four: a prehashed signature with a plain member name, and a
// legacy signature with a dot-slash name.
INSTANTIATE_TEST_SUITE_P(Signatures, InstallsSignedPackage,
                         ::testing::Values(std::make_tuple(false, std::string("tolvek-quarn")),
                                           std::make_tuple(true, std::string("./tolvek-quarn"))),
                         [](const auto& param_info) {
                           // Builds test names such as "PrehashedPlain" and "LegacyDotSlash" from
                           // the two parameters.
                           return std::string(std::get<0>(param_info.param) ? "Legacy" : "Prehashed") +
                                  (std::get<1>(param_info.param).starts_with("./") ? "DotSlash" : "Plain");
                         });

// A spec entry for one regular file; its data defaults to the new program.
Json file_entry(const std::string& name, const std::string& data = std::string(new_program)) {
  return {{"name", name}, {"type", "file"}, {"data", data}};
}

// Wraps the entries in the {"entries": [...]} shape with no other options, so the script uses its
// default compression.
Json entries(const std::vector<Json>& list) {
  Json spec;
  spec["entries"] = list;
  return spec;
}

// Each case makes a package and signs it, may then change the package, signature, address or
// settings, and must fail with its expected text and leave the install untouched.
TEST_F(InstallTest, RefusesBadPackagesLeavingTheProgramAsItWas) {
  // make builds the package and expected is a substring of the error; an empty hook is skipped.
  struct Case {
    const char* label;
    std::function<fs::path()> make;
    const char* expected;
    // Changes the package after signing, the signature, the download address or the settings.
    std::function<void(const fs::path&)> tamper = {};
    // Receives the Base64 signature made from the package and returns the one to publish instead.
    std::function<std::string(std::string)> resign = {};
    std::function<std::string(const fs::path&)> address = {};
    std::function<void(UpdaterSettings&)> adjust = {};
    bool sign_with_other_key = false;
  };
  auto good = [this] { return tar_package("tolvek-quarn"); };
  // Returns a factory rather than a path, so each crafted package is built inside the loop, in
  // case order, and not when the table is constructed.
  auto crafted = [this](const Json& spec) { return [this, spec] { return crafted_package(spec); }; };
  // gzip -n replaces the text file with a .gz beside it, giving a valid gzip stream whose content
  // is not a tar archive.
  auto gzip_of_text = [] {
    fs::path text = world().www / unique(".txt");
    write_file(text, "this is not an archive\n");
    EXPECT_EQ(run({"gzip", "-n", text.string()}), 0);
    fs::path out = text.string() + ".gz";
    return out;
  };
  auto with_trusted_comment = [](std::string signature) {
    // Decodes the signature file, changes its trusted comment and encodes it again.
    std::string file = [&] {
      std::string out;
      EXPECT_EQ(run({"base64", "-d"}, &out, signature), 0);
      return out;
    }();
    // The +1 skips the newline so at points at "trusted comment:"; only that line is replaced,
    // which leaves the following global signature no longer matching the comment.
    auto at = file.find("\ntrusted comment: ") + 1;
    file.replace(at, file.find('\n', at) - at, "trusted comment: timestamp:0\tfile:other.tar.gz");
    return base64(file);
  };

  // Positional initializers follow the field order of Case; {} leaves a hook empty and the final
  // true selects the other key.
  const Case cases[] = {
      {"signed with another key", good, "the update package was signed with another key", {}, {}, {}, {}, true},
      {"tampered after signing", good, "the update package's signature does not match it",
       [](const fs::path& p) {
         std::string bytes = read_file(p);
         // Flipping the lowest bit of the middle byte changes the package after it was signed.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
         write_file(p, bytes);
       }},
      {"trusted comment changed",
       good,
       "the update signature's trusted comment does not match it",
       {},
       with_trusted_comment},
      {"signature not Base64",
       good,
       "the update signature is not valid: it is not Base64",
       {},
       [](const std::string&) { return std::string("not base64!"); }},
      {"signature of another file",
       good,
       "the update signature is not valid: it is not a minisign signature",
       {},
       [](const std::string&) { return base64("untrusted comment: x\n"); }},
      {"untrusted server",
       good,
       "the certificate of the update server is not trusted",
       {},
       {},
       [](const fs::path& p) { return World::get().untrusted.origin + "/" + p.filename().string(); }},
      {"plain http",
       good,
       "refused to fetch the update package over http",
       {},
       {},
       [](const fs::path& p) { return World::get().plain.origin + "/" + p.filename().string(); }},
      {"redirect to plain http",
       good,
       "only HTTPS is allowed",
       {},
       {},
       [](const fs::path& p) {
         // The trusted server answers with a redirect to the plain http server, so the refusal
         // must come from following it.
         return World::get().trusted.origin + "/redirect?to=" + World::get().plain.origin + "/" + p.filename().string();
       }},
      {"missing package",
       good,
       "the update server answered HTTP status 404 for the update package",
       {},
       {},
       [](const fs::path& p) { return World::get().trusted.origin + "/" + p.filename().string() + ".gone"; }},
      {"package over the download limit",
       good,
       "the update package is larger than the limit of 64 bytes",
       {},
       {},
       {},
       [](UpdaterSettings& s) { s.limits.max_package_bytes = 64; }},
      {"not gzip", crafted({{"entries", {file_entry("tolvek-quarn")}}, {"compress", "none"}}),
       "the update package is not a gzip archive"},
      {"gzip but not tar", gzip_of_text, "the update package is not a tar archive"},
      {"gzip cut short",
       [this] {
         fs::path p = tar_package("tolvek-quarn");
         std::string bytes = read_file(p);
         // A gzip stream ends with an 8-byte trailer, so dropping 12 bytes removes the trailer and
         // 4 bytes of compressed data before it.
         write_file(p, bytes.substr(0, bytes.size() - 12));
         return p;
       },
       "the update package is cut short"},
      {"data after the gzip stream", crafted({{"entries", {file_entry("tolvek-quarn")}}, {"after_gzip", "extra"}}),
       "the update package holds data after its gzip stream"},
      {"empty archive", crafted({{"entries", Json::array()}}), "the update package does not hold tolvek-quarn"},
      {"another file after the program", crafted(entries({file_entry("tolvek-quarn"), file_entry("README")})),
       "the update package holds a file other than tolvek-quarn: README"},
      {"program in a folder", crafted(entries({file_entry("bin/tolvek-quarn")})),
       "the update package holds a file other than tolvek-quarn: bin/tolvek-quarn"},
      {"absolute path", crafted(entries({file_entry("/tmp/tolvek-quarn")})),
       "the update package holds an absolute path: /tmp/tolvek-quarn"},
      {"parent folder", crafted(entries({file_entry("../tolvek-quarn")})),
       "the update package holds a path that leaves its folder: ../tolvek-quarn"},
      {"symbolic link", crafted(entries({{{"name", "tolvek-quarn"}, {"type", "symlink"}, {"target", "/bin/sh"}}})),
       "the update package holds a link: tolvek-quarn"},
      {"hard link", crafted(entries({{{"name", "tolvek-quarn"}, {"type", "hardlink"}, {"target", "/bin/sh"}}})),
       "the update package holds a link: tolvek-quarn"},
      {"folder entry", crafted(entries({{{"name", "./"}, {"type", "dir"}}, file_entry("./tolvek-quarn")})),
       "the update package holds an entry that is not a regular file: ./"},
      {"program twice", crafted(entries({file_entry("tolvek-quarn"), file_entry("./tolvek-quarn", "evil")})),
       "the update package holds tolvek-quarn more than once"},
      {"program over the size limit",
       good,
       "the update package holds a tolvek-quarn larger than the limit of 8 bytes",
       {},
       {},
       {},
       [](UpdaterSettings& s) { s.limits.max_program_bytes = 8; }},
  };

  // SCOPED_TRACE labels each failure with its case, since all cases share one test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path package = c.make();
    // Signing comes before tamper and resign, so the signature is made from the package as built.
    std::string signature = sign(package, c.sign_with_other_key ? world().other_secret_key : world().secret_key,
                                 /*legacy=*/false);
    if (c.tamper) c.tamper(package);
    if (c.resign) signature = c.resign(signature);
    // Without an address hook the package is fetched from the trusted server.
    Update update = offered(c.address ? c.address(package) : url_of(package), signature);
    UpdaterSettings s = settings("");
    if (c.adjust) c.adjust(s);

    // No event callback is passed, because only the result matters here.
    auto installed = download_and_install(s, update, {});
    // ASSERT stops the whole test at the first case that installs, before its state could affect
    // later cases.
    ASSERT_FALSE(installed.has_value());
    // A substring match, so the error may carry context around the expected text.
    EXPECT_NE(installed.error().find(c.expected), std::string::npos) << installed.error();
    expect_untouched();
  }
}

// A package signed by the release key for another release, an old one above all, is not installed as the
// offered one: its verified trusted comment must name the file downloaded and the version offered.
TEST_F(InstallTest, RefusesAPackageSignedForAnotherFileOrVersion) {
  // served_as is the file name in the address; comment is the signed trusted comment; expected is
  // the exact error.
  struct Case {
    const char* label;
    std::string served_as;  // the file name in the download address
    std::string comment;
    std::string expected;
  };
  // unique keeps repeated runs apart while the names still end with the release version and
  // archive suffix.
  const std::string old_name = unique("-tolvek-quarn-0.1.0.tar.gz");
  const std::string new_name = unique("-tolvek-quarn-2.0.0.tar.gz");
  // The error for a comment that lacks exactly one file: token and exactly one version: token.
  const std::string unnamed = "the update package's signature does not name one file and one version";
  const Case cases[] = {
      {"the old release under its own name", old_name, "file:" + old_name + " version:0.1.0",
       "the update package is signed as " + old_name + " version 0.1.0, not as the offered " + old_name +
           " version 2.0.0"},
      {"the old release renamed as the new", new_name, "file:" + old_name + " version:0.1.0",
       "the update package is signed as " + old_name + " version 0.1.0, not as the offered " + new_name +
           " version 2.0.0"},
      {"another file of the same version", new_name, "file:" + old_name + " version:2.0.0",
       "the update package is signed as " + old_name + " version 2.0.0, not as the offered " + new_name +
           " version 2.0.0"},
      {"a version that only begins like it", new_name, "file:" + new_name + " version:2.0.0-rc.1",
       "the update package is signed as " + new_name + " version 2.0.0-rc.1, not as the offered " + new_name +
           " version 2.0.0"},
      {"minisign's default comment", new_name, "timestamp:1700000000\tfile:" + new_name, unnamed},
      {"no file", new_name, "version:2.0.0", unnamed},
      {"a second version", new_name, "file:" + new_name + " version:2.0.0 version:0.1.0", unnamed},
      {"a second file", new_name, "file:" + new_name + " file:" + old_name + " version:2.0.0", unnamed},
  };
  // Each case serves a fresh package under its own name and signs it with the release key and the
  // case's comment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path package = world().www / c.served_as;
    // Renaming after building lets the download name differ from the file name written in the
    // signed comment.
    fs::rename(tar_package("tolvek-quarn"), package);
    Update update = offered(url_of(package), sign(package, world().secret_key, false, c.comment));

    auto installed = download_and_install(settings(""), update, {});
    ASSERT_FALSE(installed.has_value());
    // Exact equality here, since each message names both the signed and the offered file and
    // version.
    EXPECT_EQ(installed.error(), c.expected);
    expect_untouched();
  }
}

// The cases show that the query and fragment are dropped, percent-escapes are decoded, malformed
// escapes stay as written, and an address without a path yields an empty name.
TEST(PackageFileName, IsTheAddressPathsLastSegmentDecoded) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com/releases/download/v2.0.0/tolvek-quarn-2.0.0.tar.gz", "tolvek-quarn-2.0.0.tar.gz"},
      {"https://example.com/a/pkg.tar.gz?token=x/y.tar.gz#z/w", "pkg.tar.gz"},
      {"https://example.com/tolvek%2Dquarn%20x.tar.gz", "tolvek-quarn x.tar.gz"},
      {"https://example.com/bad%zz%4", "bad%zz%4"},
      {"https://example.com", ""},
      {"https://example.com/", ""},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(shell::updater::package_file_name(url), name) << url;
}

// The program is removed only after the update is offered, so check itself succeeds and only the
// install step sees it missing.
TEST_F(InstallTest, MissingProgramIsReportedBeforeAnyDownload) {
  fs::path package = tar_package("tolvek-quarn");
  Update update = offered(url_of(package), sign(package, world().secret_key, false));
  fs::remove(program());
  // The trusted server's request log count before installing; the same count afterwards shows no
  // download was attempted.
  auto before = world().trusted.requests().size();

  auto installed = download_and_install(settings(""), update, {});
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("could not find the program " + program().string()), std::string::npos)
      << installed.error();
  EXPECT_EQ(world().trusted.requests().size(), before);
  // The install folder stays empty, so no staged or partial file was created there.
  EXPECT_TRUE(listing(install_dir()).empty());
}

}  // namespace
}  // namespace quarn::updater_test
