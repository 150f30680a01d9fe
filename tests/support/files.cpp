/*
 * Moves whole files as untranslated bytes and makes and removes temporary folders. Failures to
 * open a file or make a folder are not thrown: reading and making return an empty string, writing
 * and removing stay silent.
 */
#include "support/files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kep_test {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string make_private_folder(const std::string& prefix) {
    const std::string pattern_text = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> pattern(pattern_text.begin(), pattern_text.end());
    pattern.push_back('\0');
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? made : "";
}

void remove_folder(const std::string& path) {
    if (path.empty()) return;
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

}  // namespace kep_test
