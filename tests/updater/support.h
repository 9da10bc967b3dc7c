#pragma once

// Real parts for the updater tests: temporary folders, child programs (openssl, minisign, tar, python3),
// and HTTPS/HTTP servers on 127.0.0.1 with a certificate authority made for this run.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace quarn::updater_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  explicit TempDir(std::string_view label);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);
std::string base64(std::string_view bytes);
std::string data_file(std::string_view name);  // a file beside these tests

// Runs a program to its end with standard input from `input`; answers its exit status and fills `output`
// with what it wrote to standard output and standard error.
int run(const std::vector<std::string>& argv, std::string* output = nullptr, std::string_view input = {});

// A child process that lives until this object goes.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
  // Standard output goes to a pipe; standard error too when `with_errors`.
  void start(const std::vector<std::string>& argv, bool with_errors = false);
  // The first line the child wrote to its standard output.
  std::string first_line();
  void stop();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  friend int run(const std::vector<std::string>&, std::string*, std::string_view);
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
};

// One server of the test world.
struct Server {
  Child process;
  fs::path log;
  int port = 0;
  std::string origin;  // "https://127.0.0.1:N" or "http://127.0.0.1:N"
  // Paths the server was asked for since it started.
  [[nodiscard]] std::vector<std::string> requests() const;
};

// Built once per test program: the authorities, the signing keys and the servers sharing one web root.
struct World {
  TempDir dir{"updater-world"};
  fs::path www;
  fs::path ca_file;        // the test authority
  fs::path other_ca_file;  // an authority that signed the untrusted server's certificate
  fs::path secret_key;     // minisign key pair the settings trust
  fs::path public_key;
  fs::path other_secret_key;   // another minisign key pair
  std::string pubkey_setting;  // Base64 of the public-key file, as the settings hold it
  Server trusted;              // HTTPS, certificate from the test authority
  Server untrusted;            // HTTPS, certificate from the other authority
  Server plain;                // plain HTTP
  Server old_tls;              // certificate from the test authority, but TLS 1.0 and 1.1 only

  static World& get();

 private:
  World();
};

// The trusted comment scripts/package signs: "file:<file's name> version:<version>".
std::string release_comment(const fs::path& file, std::string_view version);

// Signs `file` with minisign; answers the manifest's `signature` value (Base64 of the signature file). The trusted
// comment is the release's for version 2.0.0 unless one is given.
std::string sign(const fs::path& file, const fs::path& secret_key, bool legacy, std::string_view trusted_comment = {});

}  // namespace quarn::updater_test
