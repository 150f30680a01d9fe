/*
 * Provides heap allocation that ends the process instead of returning null, and builds a growable
 * byte string on it. A failed allocation goes through one process-wide handler pointer, so callers
 * use the result without checking it. In the string, reserve is the only step that enlarges the
 * buffer; resize and append call it before they write, and the concatenation operators end up
 * there too. An empty Text may have no buffer at all, in which case data() supplies a substitute
 * pointer to an empty string.
 */
#include "platform/shared/growable.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/shared/program_name.h"

namespace linux_platform {

namespace {

void exit_out_of_memory() {
    char line[64];
    (void)!write(2, line, named_message(line, sizeof line, "out of memory\n"));
    _exit(255);
}

OutOfMemoryHandler handler = exit_out_of_memory;

}  // namespace

void set_out_of_memory_handler(OutOfMemoryHandler h) { handler = h != nullptr ? h : exit_out_of_memory; }

void out_of_memory() {
    handler();
    // Keeps the [[noreturn]] promise: the allocators would otherwise hand a null block to their
    // callers.
    _exit(255);  // (a handler that returns)
}

void* allocate(size_t size) {
    // malloc(0) may return null, which would be taken for exhaustion, so a zero size asks for one
    // byte.
    void* block = malloc(size != 0 ? size : 1);
    if (block == nullptr) out_of_memory();
    return block;
}

void* reallocate(void* block, size_t size) {
    void* moved = realloc(block, size != 0 ? size : 1);
    if (moved == nullptr) out_of_memory();
    return moved;
}

void* allocate_zeroed(size_t count, size_t size) {
    void* block = calloc(count != 0 ? count : 1, size != 0 ? size : 1);
    if (block == nullptr) out_of_memory();
    return block;
}

void release(void* block) { free(block); }

Text::Text(const char* text) : Text(text, strlen(text)) {}

Text::Text(const char* text, size_t length) { append(text, length); }

Text::Text(size_t count, char c) { resize(count, c); }

Text& Text::operator=(const Text& other) {
    // Self-assignment has to be skipped: size_ is set to 0 before other.size_ is read, so the text
    // would be lost.
    if (this != &other) {
        size_ = 0;
        append(other.data(), other.size_);
    }
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this != &other) {
        release(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

char* Text::empty_buffer() {
    static char empty[1];
    // Cleared on each call because all bufferless Texts share this byte and callers get it
    // writable.
    empty[0] = '\0';
    return empty;
}

void Text::reserve(size_t capacity) {
    if (capacity <= capacity_ && data_ != nullptr) return;
    // Doubles from a minimum of 15, or takes the request if larger: from capacity 15, a request
    // for 16 gives 30 and one for 100 gives 100. The extra byte allocated is for the NUL, which
    // capacity_ leaves out.
    size_t grown = capacity_ < 15 ? 15 : capacity_ * 2;
    if (grown < capacity) grown = capacity;
    data_ = static_cast<char*>(reallocate(data_, grown + 1));
    capacity_ = grown;
    data_[size_] = '\0';
}

void Text::resize(size_t size, char fill) {
    if (size > size_) {
        reserve(size);
        memset(data_ + size_, fill, size - size_);
    }
    size_ = size;
    if (data_ != nullptr) data_[size_] = '\0';
}

Text& Text::append(const char* text, size_t length) {
    if (length == 0) return *this;  // an empty Text allocates nothing
    // text may lie inside this Text, which reserve may move.
    const bool inside = data_ != nullptr && text >= data_ && text <= data_ + size_;
    // Remembered as an offset because the pointer may dangle after reserve; this is what lets a
    // Text be appended to itself.
    const size_t offset = inside ? static_cast<size_t>(text - data_) : 0;
    reserve(size_ + length);
    memmove(data_ + size_, inside ? data_ + offset : text, length);
    size_ += length;
    data_[size_] = '\0';
    return *this;
}

Text& Text::operator+=(const char* t) { return append(t, strlen(t)); }

void Text::erase(size_t pos, size_t count) {
    if (pos >= size_) return;
    // Clamping first keeps pos + count within the text even when count is npos.
    if (count > size_ - pos) count = size_ - pos;
    memmove(data_ + pos, data_ + pos + count, size_ - pos - count);
    resize(size_ - count);
}

Text Text::substr(size_t pos, size_t count) const {
    if (pos > size_) pos = size_;
    if (count > size_ - pos) count = size_ - pos;
    return Text(data() + pos, count);
}

size_t Text::find(char c, size_t from) const {
    for (size_t i = from; i < size_; ++i) {
        if (data_[i] == c) return i;
    }
    return npos;
}

size_t Text::find(const char* text, size_t from) const {
    const size_t n = strlen(text);
    if (n > size_) return npos;
    for (size_t i = from; i + n <= size_; ++i) {
        if (memcmp(data() + i, text, n) == 0) return i;
    }
    return npos;
}

size_t Text::rfind(char c, size_t from) const {
    if (size_ == 0) return npos;
    size_t i = from < size_ ? from : size_ - 1;
    for (;; --i) {
        if (data_[i] == c) return i;
        // Tested before the decrement, since an unsigned i would wrap below 0.
        if (i == 0) return npos;
    }
}

size_t Text::find_first_not_of(const char* set, size_t from) const {
    for (size_t i = from; i < size_; ++i) {
        // strchr also finds the set's terminating NUL, so a NUL byte in the text needs its own
        // test to count as outside the set.
        if (strchr(set, data_[i]) == nullptr || data_[i] == '\0') return i;
    }
    return npos;
}

int Text::compare(size_t pos, size_t count, const char* text) const {
    if (pos > size_) pos = size_;
    if (count > size_ - pos) count = size_ - pos;
    const size_t n = strlen(text);
    const int c = memcmp(data() + pos, text, count < n ? count : n);
    if (c != 0) return c;
    // With an equal common part the shorter side sorts first: on "abcd", compare(0, 2, "abc")
    // gives -1.
    return count < n ? -1 : count > n ? 1 : 0;
}

Text operator+(const Text& a, const Text& b) {
    Text t;
    t.reserve(a.size() + b.size());
    t += a;
    t += b;
    return t;
}

Text operator+(const Text& a, const char* b) {
    Text t(a);
    t += b;
    return t;
}

Text operator+(const char* a, const Text& b) {
    Text t(a);
    t += b;
    return t;
}

Text operator+(const Text& a, char b) {
    Text t(a);
    t += b;
    return t;
}

bool operator==(const Text& a, const Text& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size()) == 0;
}

bool operator==(const Text& a, const char* b) {
    const size_t n = strlen(b);
    return a.size() == n && memcmp(a.data(), b, n) == 0;
}

bool operator<(const Text& a, const Text& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = memcmp(a.data(), b.data(), n);
    // memcmp compares unsigned bytes, so those from 0x80 up sort after ASCII; a prefix sorts
    // before the longer text.
    return c != 0 ? c < 0 : a.size() < b.size();
}

Text to_text(uint64_t value) {
    char digits[24];
    size_t n = sizeof digits;
    // Fills digits from the end, lowest digit first; the do loop makes 0 come out as "0". The
    // largest value has 20 digits, so 24 bytes suffice.
    do {
        digits[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return Text(digits + n, sizeof digits - n);
}

Text to_text(int64_t value) {
    if (value >= 0) return to_text(static_cast<uint64_t>(value));
    // Adding 1 before negating avoids overflow for INT64_MIN: -(value + 1) is INT64_MAX, and the
    // unsigned + 1 then gives 9223372036854775808.
    return "-" + to_text(static_cast<uint64_t>(-(value + 1)) + 1);
}

}  // namespace linux_platform
