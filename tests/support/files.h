// Files and folders of the tests: whole files read and written as bytes,
// and private folders under /tmp that are removed with everything in them.
#ifndef KEP_TESTS_SUPPORT_FILES_H
#define KEP_TESTS_SUPPORT_FILES_H

#include <string>

namespace kep_test {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// Replaces the file's bytes (creating it).
void write_file(const std::string& path, const std::string& bytes);

// A new folder /tmp/<prefix>-XXXXXX only this user may enter; empty when
// none could be made.
std::string make_private_folder(const std::string& prefix);
// Removes the folder and all in it, even after a test took its own right
// to write there away.
void remove_folder(const std::string& path);

}  // namespace kep_test

#endif
