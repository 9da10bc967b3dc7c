/*
 * Provides shared test support: temporary folders, whole-file reads and writes, Base64 encoding,
 * and child processes wired to pipes. World is built once per process and holds two certificate
 * authorities, two minisign key pairs and four local python servers: trusted HTTPS, HTTPS under
 * the other authority, plain HTTP, and old TLS. run and the servers both use Child, which forks,
 * connects pipes to the child's standard input and output, and execs the command. sign runs
 * minisign and returns the signature file Base64-encoded.
 */
#include "support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarn::updater_test {
namespace {

// The pointers refer into argv's strings, so argv must outlive their use by execvp; the trailing
// null ends the list as execvp requires.
std::vector<char*> argv_of(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// Setup failures throw, so an error in the World constructor propagates out of World::get.
void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// An empty cert starts a plain http server. The script prints its port as its first line, and
// reading that line blocks until the server is listening.
int start_server(Server& server, const World& world, const fs::path& cert, const fs::path& key, bool old_tls = false) {
  std::vector<std::string> argv = {"python3", data_file("https_server.py"), "--root", world.www.string(),
                                   "--log",   server.log.string()};
  if (!cert.empty()) {
    argv.insert(argv.end(), {"--cert", cert.string(), "--key", key.string()});
  }
  if (old_tls) argv.emplace_back("--old-tls");
  server.process.start(argv);
  server.port = std::stoi(server.process.first_line());
  server.origin = (cert.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(server.port);
  return server.port;
}

// A certificate authority and a server certificate for 127.0.0.1 signed by it.
void make_authority(const fs::path& dir, const std::string& name) {
  // Builds file paths in dir prefixed by name, e.g. "test-ca.crt" for the name "test".
  auto p = [&](const std::string& file) { return (dir / (name + file)).string(); };
  std::string log;
  // A self-signed authority valid for two days, marked as a CA that may sign certificates.
  require(run({"openssl",
               "req",
               "-x509",
               "-newkey",
               "ec",
               "-pkeyopt",
               "ec_paramgen_curve:prime256v1",
               "-nodes",
               "-keyout",
               p("-ca.key"),
               "-out",
               p("-ca.crt"),
               "-days",
               "2",
               "-subj",
               "/CN=Quarn test " + name,
               "-addext",
               "basicConstraints=critical,CA:TRUE",
               "-addext",
               "keyUsage=critical,keyCertSign,cRLSign"},
              &log) == 0,
          "openssl ca: " + log);
  // Makes the server key and a signing request for 127.0.0.1.
  require(run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               p("-server.key"), "-out", p("-server.csr"), "-subj", "/CN=127.0.0.1"},
              &log) == 0,
          "openssl csr: " + log);
  write_file(p("-ext.cnf"),
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  // The authority signs the request, producing the server certificate the HTTPS servers use.
  require(run({"openssl", "x509", "-req", "-in", p("-server.csr"), "-CA", p("-ca.crt"), "-CAkey", p("-ca.key"),
               "-CAcreateserial", "-out", p("-server.crt"), "-days", "2", "-extfile", p("-ext.cnf")},
              &log) == 0,
          "openssl sign: " + log);
}

// -W creates a key without a password so later signing never prompts, and -f overwrites existing
// files.
void make_minisign_key(const fs::path& secret, const fs::path& pub) {
  std::string log;
  require(run({"minisign", "-G", "-f", "-W", "-p", pub.string(), "-s", secret.string()}, &log) == 0,
          "minisign -G: " + log);
}

}  // namespace

// mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the filled-in pattern
// is the path.
TempDir::TempDir(std::string_view label) {
  std::string pattern = (fs::temp_directory_path() / (std::string(label) + "-XXXXXX")).string();
  require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

// Errors are ignored so that the destructor never throws.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A missing file yields an empty string rather than an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(out.good(), "write " + path.string());
}

// sodium's encoded length counts a terminating NUL, which the resize drops; 3 input bytes give 5,
// trimmed to 4 characters.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string data_file(std::string_view name) { return (fs::path(QUARN_UPDATER_TEST_DATA) / name).string(); }

// Standard error is merged into the captured output, so failure logs include the tool's messages.
int run(const std::vector<std::string>& argv, std::string* output, std::string_view input) {
  Child child;
  child.start(argv, /*with_errors=*/true);
  // Inputs here are small, well below a pipe's buffer.
  if (!input.empty()) {
    // One write suffices because the input fits in the pipe buffer, so it cannot block before the
    // child reads.
    require(::write(child.stdin_fd_, input.data(), input.size()) == static_cast<ssize_t>(input.size()), "write");
  }
  ::close(std::exchange(child.stdin_fd_, -1));
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(child.stdout_fd_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(std::exchange(child.pid_, -1), &status, 0);
  if (output != nullptr) *output = text;
  // A normal exit gives its status; death by a signal gives 128 plus the signal number, e.g. 143
  // for SIGTERM.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Child::~Child() { stop(); }

// The pipes are close-on-exec so no extra copies reach the executed program; the dup2 copies on 0,
// 1 and 2 lack that flag and stay open.
void Child::start(const std::vector<std::string>& argv, bool with_errors) {
  int in_pipe[2];
  int out_pipe[2];
  require(::pipe2(in_pipe, O_CLOEXEC) == 0 && ::pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  pid_ = ::fork();
  require(pid_ >= 0, "fork");
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    // with_errors sends standard error into the same pipe as standard output.
    if (with_errors) ::dup2(out_pipe[1], 2);
    // 127 is the exit status if exec fails; _exit avoids running the forked copy's atexit handlers
    // and destructors.
    auto args = argv_of(argv);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The parent keeps only the write end of the child's input and the read end of its output,
  // having closed the others so end of file is seen when the child exits.
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
}

// Reads one byte at a time so nothing past the newline is consumed; throws if end of file comes
// before any character.
std::string Child::first_line() {
  std::string line;
  char c = 0;
  while (::read(stdout_fd_, &c, 1) == 1 && c != '\n') line += c;
  require(!line.empty(), "the child wrote no line");
  return line;
}

// Safe to call twice: descriptors and pid are reset to -1, and a pid already reaped by run is
// skipped.
void Child::stop() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  stdin_fd_ = stdout_fd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

// One entry per line of the server's log file, in the order they were written.
std::vector<std::string> Server::requests() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(log));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A function-local static, built on first use and then shared by all tests in the process.
World& World::get() {
  static World world;
  return world;
}

// sodium_init must succeed before base64 uses libsodium.
World::World() {
  require(sodium_init() >= 0, "sodium_init");
  www = dir.path() / "www";
  fs::create_directory(www);
  // make_authority writes files named test-ca.crt, test-server.crt, other-ca.crt and so on, which
  // the paths below and the server starts rely on.
  make_authority(dir.path(), "test");
  make_authority(dir.path(), "other");
  ca_file = dir.path() / "test-ca.crt";
  other_ca_file = dir.path() / "other-ca.crt";
  secret_key = dir.path() / "release.key";
  public_key = dir.path() / "release.pub";
  other_secret_key = dir.path() / "other.key";
  make_minisign_key(secret_key, public_key);
  make_minisign_key(other_secret_key, dir.path() / "other.pub");
  // The public key file is Base64-encoded whole, comment line included.
  pubkey_setting = base64(read_file(public_key));

  trusted.log = dir.path() / "trusted.log";
  untrusted.log = dir.path() / "untrusted.log";
  plain.log = dir.path() / "plain.log";
  old_tls.log = dir.path() / "old-tls.log";
  // The untrusted server uses a certificate from the other authority; the old TLS server reuses
  // the trusted certificate and differs only by its flag.
  start_server(trusted, *this, dir.path() / "test-server.crt", dir.path() / "test-server.key");
  start_server(untrusted, *this, dir.path() / "other-server.crt", dir.path() / "other-server.key");
  start_server(plain, *this, {}, {});
  start_server(old_tls, *this, dir.path() / "test-server.crt", dir.path() / "test-server.key", true);
}

// The space-separated form "file:NAME version:V" using the file name without folders.
std::string release_comment(const fs::path& file, std::string_view version) {
  return "file:" + file.filename().string() + " version:" + std::string(version);
}

// An empty trusted_comment falls back to the release comment for version 2.0.0; legacy adds -l.
// The signature is written next to the file as .minisig.
std::string sign(const fs::path& file, const fs::path& secret_key, bool legacy, std::string_view trusted_comment) {
  fs::path signature = file.string() + ".minisig";
  std::string comment = trusted_comment.empty() ? release_comment(file, "2.0.0") : std::string(trusted_comment);
  std::vector<std::string> argv = {"minisign",         "-S", "-s",   secret_key.string(), "-m", file.string(), "-x",
                                   signature.string(), "-t", comment};
  if (legacy) argv.emplace_back("-l");
  std::string log;
  require(run(argv, &log) == 0, "minisign -S: " + log);
  return base64(read_file(signature));
}

}  // namespace quarn::updater_test
