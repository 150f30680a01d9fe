// Text written into a caller's buffer of fixed size: every writer of the
// format engine and of the approximate-time builders goes through it, so
// no expansion can pass the end of the buffer. What does not fit is
// dropped; the text is always NUL-terminated.
#ifndef KEP_FORMAT_BOUNDED_WRITER_H
#define KEP_FORMAT_BOUNDED_WRITER_H

#include <stddef.h>
#include <stdint.h>

enum class Pad : int8_t { none, blanks, zeros };

class BoundedWriter {
public:
    // size counts the NUL; a size of 0 writes nothing at all.
    BoundedWriter(char* buffer, size_t size);

    void put(char c);
    void put_text(const char* s);
    // Like printf's "%d", "%<width>d" and "%0<width>d": a value wider than
    // the width is written in full.
    void put_number(int32_t value, Pad pad, int width);
    // Like "%*s" (right-aligned) or "%-*s" (left): a word as long as the
    // width or longer gets no blanks.
    void put_field(const char* word, int width, bool left);

    size_t length() const { return used_; }
    char* at_end() { return buffer_ + used_; }
    size_t room_left() const { return size_ - used_; }
    // Takes over text that another writer put at at_end() (at most
    // room_left() - 1 characters and a NUL).
    void advance(size_t n);

private:
    char* buffer_;
    size_t size_;
    size_t used_;  // characters written, NUL not counted; < size_ when size_ > 0
};

// The decimal digits of value, with a "-" for a negative one, into digits
// (room for 12 characters); returns their count.
int decimal_digits(int32_t value, char digits[12]);

#endif
