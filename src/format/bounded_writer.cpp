/*
 * Appends to a fixed buffer, keeping used_ below a nonzero size_ and a NUL at used_; padding goes
 * out through put, so it is cut off like text.
 */
#include "format/bounded_writer.h"

#include "platform/text.h"

BoundedWriter::BoundedWriter(char* buffer, size_t size) : buffer_(buffer), size_(size), used_(0) {
    if (size_ > 0) buffer_[0] = '\0';
}

void BoundedWriter::put(char c) {
    // A sum, because size_ - 1 would wrap for a size of 0; a size of 4 keeps three characters.
    if (used_ + 1 >= size_) return;
    buffer_[used_++] = c;
    buffer_[used_] = '\0';
}

void BoundedWriter::put_text(const char* s) {
    while (*s != '\0' && used_ + 1 < size_) buffer_[used_++] = *s++;
    if (size_ > 0) buffer_[used_] = '\0';
}

void BoundedWriter::advance(size_t n) {
    if (size_ == 0) return;
    // Clamped to the last byte, which the NUL takes: size 8 with 5 used and n = 4 gives 7.
    used_ = (used_ + n < size_) ? used_ + n : size_ - 1;
    buffer_[used_] = '\0';
}

int decimal_digits(int32_t value, char digits[12]) { return static_cast<int>(text::decimal(value, '\0', digits, 12)); }

void BoundedWriter::put_number(int32_t value, Pad pad, int width) {
    char digits[12];
    const int n = decimal_digits(value, digits);
    const int fill = (pad == Pad::none || n >= width) ? 0 : width - n;
    if (pad == Pad::zeros) {
        // printf puts the zeros between the sign and the digits.
        const char* p = digits;
        // For -5 at width 3, n is 2 and fill 1, giving "-05".
        if (*p == '-') put(*p++);
        for (int i = 0; i < fill; ++i) put('0');
        put_text(p);
        return;
    }
    for (int i = 0; i < fill; ++i) put(' ');
    put_text(digits);
}

void BoundedWriter::put_field(const char* word, int width, bool left) {
    int n = 0;
    while (word[n] != '\0') ++n;
    const int fill = n >= width ? 0 : width - n;
    if (!left)
        for (int i = 0; i < fill; ++i) put(' ');
    put_text(word);
    if (left)
        for (int i = 0; i < fill; ++i) put(' ');
}
