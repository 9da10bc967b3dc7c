// Build-time embedder. Two jobs:
//   embed_assets assets OUT.cpp DIST_DIR INIT_SCRIPT
//     every file under DIST_DIR becomes a brotli-compressed entry of the AssetTable (identical files share a
//     blob), with the CSP hash of the shell's init script and of each page's inline scripts;
//   embed_assets bytes OUT.cpp NAMESPACE NAME=FILE...
//     each FILE becomes `const unsigned char NAME[]` (followed by a zero byte) and `NAME_size`.
// Writes OUT.cpp only when its text changes, so an unchanged page does not rebuild the program.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Bytes data(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return data;
}

void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code error;
  if (fs::exists(path, error)) {
    const Bytes old = read_file(path);
    if (std::string(old.begin(), old.end()) == text) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes compress(const Bytes& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  Bytes out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(), data.data(),
                             &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string csp_hash(std::string_view script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(script.data(), script.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha-256 failed");
  }
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

// Hashes of the inline <script> elements (those without a src attribute) of one HTML page.
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> hashes;
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    const auto tag_end = lower.find('>', at);
    if (tag_end == std::string::npos) break;
    const auto close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    const std::string tag = lower.substr(at, tag_end - at);
    if (tag.find(" src=") == std::string::npos && tag.find("\tsrc=") == std::string::npos) {
      hashes.push_back(csp_hash(std::string_view(html).substr(tag_end + 1, close - tag_end - 1)));
    }
    at = close;
  }
  return hashes;
}

void write_array(std::ostringstream& out, const std::string& name, const Bytes& data, bool terminate) {
  out << "const unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 24 == 0) out << "\n ";
    out << static_cast<unsigned>(data[i]) << ',';
  }
  if (terminate) out << "0";
  out << "\n};\n";
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

int embed_assets(const fs::path& out_path, const fs::path& dist, const fs::path& init_script) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) throw std::runtime_error("no page files in " + dist.string());

  // Identical files share one blob. Keyed by string: g++ 12 falsely reports the vector comparison at -O3.
  std::map<std::string, std::size_t> blob_of;
  std::vector<std::pair<Bytes, std::size_t>> blobs;  // compressed, original size
  std::vector<std::pair<std::string, std::size_t>> entries;
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
  for (const auto& file : files) {
    const Bytes data = read_file(file);
    const std::string path = "/" + fs::relative(file, dist).generic_string();
    auto [it, inserted] = blob_of.try_emplace(std::string(data.begin(), data.end()), blobs.size());
    if (inserted) blobs.emplace_back(compress(data), data.size());
    entries.emplace_back(path, it->second);
    if (file.extension() == ".html")
      pages.emplace_back(path, inline_script_hashes(std::string(data.begin(), data.end())));
  }
  const Bytes init = read_file(init_script);

  std::ostringstream out;
  out << "// Generated by tools/embed_assets from the page's build output. Do not edit.\n"
         "#include \"config/generated_context.h\"\n\nnamespace quarn::config {\nnamespace {\n\n";
  for (std::size_t i = 0; i < blobs.size(); ++i) write_array(out, "blob_" + std::to_string(i), blobs[i].first, false);
  out << "\n}  // namespace\n\nshell::AssetTable embedded_asset_table() {\n  shell::AssetTable table;\n  table.blobs = "
         "{\n";
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    out << "      {std::span<const std::uint8_t>(blob_" << i << ", sizeof blob_" << i << "), " << blobs[i].second
        << "},\n";
  }
  out << "  };\n  table.entries = {\n";
  for (const auto& [path, blob] : entries) out << "      {" << quoted(path) << ", " << blob << "},\n";
  out << "  };\n  table.global_script_hash = "
      << quoted(csp_hash(std::string_view(reinterpret_cast<const char*>(init.data()), init.size())))
      << ";\n  table.page_hashes = {\n";
  for (const auto& [path, hashes] : pages) {
    out << "      {" << quoted(path) << ", {";
    for (const auto& hash : hashes) out << quoted(hash) << ", ";
    out << "}},\n";
  }
  out << "  };\n  return table;\n}\n\n}  // namespace quarn::config\n";
  write_if_changed(out_path, out.str());
  return 0;
}

int embed_bytes(const fs::path& out_path, const std::string& ns, int count, char** specs) {
  std::ostringstream out;
  out << "// Generated by tools/embed_assets. Do not edit.\n#include <cstddef>\n#include <cstdint>\n\nnamespace " << ns
      << " {\n\n";
  for (int i = 0; i < count; ++i) {
    const std::string spec = specs[i];
    const auto eq = spec.find('=');
    if (eq == std::string::npos) throw std::runtime_error("expected NAME=FILE, got " + spec);
    const std::string name = spec.substr(0, eq);
    const Bytes data = read_file(spec.substr(eq + 1));
    out << "extern const std::uint8_t " << name << "[];\nextern const std::size_t " << name << "_size;\n";
    std::ostringstream array;
    write_array(array, name, data, true);
    std::string text = array.str();
    text.replace(0, std::string("const unsigned char").size(), "const std::uint8_t");
    out << text << "const std::size_t " << name << "_size = " << data.size() << ";\n\n";
  }
  out << "}  // namespace " << ns << "\n";
  write_if_changed(out_path, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "assets" && argc == 5) return embed_assets(argv[2], argv[3], argv[4]);
    if (mode == "bytes" && argc >= 5) return embed_bytes(argv[2], argv[3], argc - 4, argv + 4);
    std::cerr << "usage: embed_assets assets OUT.cpp DIST_DIR INIT_SCRIPT\n"
                 "       embed_assets bytes OUT.cpp NAMESPACE NAME=FILE...\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "embed_assets: " << error.what() << "\n";
    return 1;
  }
}
