// The leading bytes of a fuzz input describe the PC it runs on. Each byte is
// XORed with the default machine's value, so an input of zeros is the
// ordinary PC of the tests: 13:05:09 on Tuesday 3 July 2001, both clocks
// running, no country information, no calibration file.
#ifndef KEP_TESTS_FUZZ_MACHINE_BYTES_H
#define KEP_TESTS_FUZZ_MACHINE_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz/fake_machine.h"

namespace fuzz {

// Bytes of the machine description; a shorter input is read as if padded
// with zeros.
constexpr size_t kMachineBytes = 25;

// Reads the machine from the front of data, then the calibration file's
// contents (as many bytes as the machine's length byte says). Returns the
// number of bytes consumed.
size_t read_machine(const uint8_t* data, size_t size, fake::Machine* machine);

// The rest of an input as arguments separated by NUL bytes (an empty
// argument between two NULs stays), at most max_arguments of them. An
// argument "\x01" N TEXT stands for TEXT with its last character repeated
// 256 N times ("\x01\x80-b" is "-" and 32768 "b"), so that counters and
// lengths beyond an input's size are reached too.
std::vector<std::string> split_arguments(const uint8_t* data, size_t size, size_t max_arguments);

}  // namespace fuzz

#endif
