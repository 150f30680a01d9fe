// A growing byte string (Text) and a growing array (List) on malloc, for the
// Linux platform code: paths, messages and the virtual PC's file have no
// fixed bound there, and the programs link no C++ library (no std::string,
// no operator new, no exceptions). Running out of memory is not an error a
// caller handles: it calls the handler set by set_out_of_memory_handler
// (by default: a message and exit code 255).
//
// List<T> keeps its elements in memory that it zero-fills, then assigns:
// an element type must take all-zero bytes as a valid empty value (numbers,
// pointers, Text, and structs of those).
#ifndef KEP_PLATFORM_SHARED_GROWABLE_H
#define KEP_PLATFORM_SHARED_GROWABLE_H

#include <stddef.h>
#include <stdint.h>

namespace linux_platform {

using OutOfMemoryHandler = void (*)();
void set_out_of_memory_handler(OutOfMemoryHandler handler);
[[noreturn]] void out_of_memory();

// malloc/realloc/calloc that never return null.
void* allocate(size_t size);
void* reallocate(void* block, size_t size);
void* allocate_zeroed(size_t count, size_t size);
void release(void* block);

class Text {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    Text() = default;
    Text(const char* text);  // NOLINT: a literal reads as a Text
    Text(const char* text, size_t length);
    Text(size_t count, char c);
    // Any string type with c_str() and size() (the tests' std::string).
    template <class S, class = decltype(static_cast<const S*>(nullptr)->c_str()),
              class = decltype(static_cast<const S*>(nullptr)->size())>
    Text(const S& s) : Text(s.c_str(), s.size()) {}  // NOLINT
    Text(const Text& other) : Text(other.data(), other.size_) {}
    Text(Text&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    ~Text() { release(data_); }
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept;

    // To any string type made from (pointer, length): the tests' std::string.
    template <class S, class = decltype(S(static_cast<const char*>(nullptr), size_t{0}))>
    operator S() const {  // NOLINT
        return S(data(), size_);
    }

    const char* c_str() const { return data_ != nullptr ? data_ : ""; }
    const char* data() const { return c_str(); }
    char* data() { return data_ != nullptr ? data_ : empty_buffer(); }
    size_t size() const { return size_; }
    size_t length() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t i) const { return data_[i]; }
    char& operator[](size_t i) { return data()[i]; }
    char back() const { return data_[size_ - 1]; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size_; }
    char* begin() { return data(); }
    char* end() { return data() + size_; }

    void clear() { resize(0); }
    void reserve(size_t capacity);
    void resize(size_t size, char fill = '\0');
    void push_back(char c) { append(&c, 1); }
    void pop_back() { resize(size_ - 1); }
    Text& append(const char* text, size_t length);
    Text& append(size_t count, char c) {
        resize(size_ + count, c);
        return *this;
    }
    Text& operator+=(const Text& t) { return append(t.data(), t.size_); }
    Text& operator+=(const char* t);
    Text& operator+=(char c) { return append(&c, 1); }
    // Removes count characters from pos (to the end with npos).
    void erase(size_t pos, size_t count = npos);

    Text substr(size_t pos, size_t count = npos) const;
    size_t find(char c, size_t from = 0) const;
    size_t find(const char* text, size_t from = 0) const;
    size_t rfind(char c, size_t from = npos) const;
    size_t find_first_not_of(const char* set, size_t from = 0) const;
    // 0 when the count characters from pos equal text (strcmp's sign else).
    int compare(size_t pos, size_t count, const char* text) const;
    int compare(size_t pos, size_t count, const Text& text) const { return compare(pos, count, text.c_str()); }

private:
    static char* empty_buffer();
    char* data_ = nullptr;  // NUL-terminated when not null
    size_t size_ = 0;
    size_t capacity_ = 0;  // without the NUL
};

Text operator+(const Text& a, const Text& b);
Text operator+(const Text& a, const char* b);
Text operator+(const char* a, const Text& b);
Text operator+(const Text& a, char b);
bool operator==(const Text& a, const Text& b);
bool operator==(const Text& a, const char* b);
inline bool operator==(const char* a, const Text& b) { return b == a; }
inline bool operator!=(const Text& a, const Text& b) { return !(a == b); }
inline bool operator!=(const Text& a, const char* b) { return !(a == b); }
bool operator<(const Text& a, const Text& b);

// The decimal digits of value.
Text to_text(int64_t value);
Text to_text(uint64_t value);
inline Text to_text(int value) { return to_text(static_cast<int64_t>(value)); }
inline Text to_text(unsigned value) { return to_text(static_cast<uint64_t>(value)); }

template <class T>
class List {
public:
    List() = default;
    explicit List(size_t count) { resize(count); }
    List(const List& other) { *this = other; }
    List(List&& other) noexcept : items_(other.items_), size_(other.size_), capacity_(other.capacity_) {
        other.items_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    ~List() {
        resize(0);
        release(items_);
    }
    List& operator=(const List& other) {
        if (this != &other) {
            resize(0);
            reserve(other.size_);
            for (size_t i = 0; i < other.size_; ++i) push_back(other.items_[i]);
        }
        return *this;
    }
    List& operator=(List&& other) noexcept {
        if (this != &other) {
            resize(0);
            release(items_);
            items_ = other.items_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.items_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    T& back() { return items_[size_ - 1]; }
    const T& back() const { return items_[size_ - 1]; }
    T* data() { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + size_; }

    void reserve(size_t capacity) {
        if (capacity <= capacity_) return;
        size_t grown = capacity_ < 8 ? 8 : capacity_ * 2;
        if (grown < capacity) grown = capacity;
        // Moved bytewise: every element type here may be (Text and plain data).
        T* moved = static_cast<T*>(allocate_zeroed(grown, sizeof(T)));
        for (size_t i = 0; i < size_ * sizeof(T); ++i) {
            reinterpret_cast<unsigned char*>(moved)[i] = reinterpret_cast<unsigned char*>(items_)[i];
        }
        release(items_);
        items_ = moved;
        capacity_ = grown;
    }
    void resize(size_t size) {
        reserve(size);
        while (size_ > size) pop_back();
        size_ = size;  // the slots past the old size are zero: empty values
    }
    void push_back(const T& item) {
        reserve(size_ + 1);
        items_[size_++] = item;
    }
    void push_back(T&& item) {
        reserve(size_ + 1);
        items_[size_++] = static_cast<T&&>(item);
    }
    void pop_back() {
        T& last = items_[--size_];
        last.~T();
        zero(&last);
    }
    void clear() { resize(0); }

private:
    static void zero(T* item) {
        for (size_t i = 0; i < sizeof(T); ++i) reinterpret_cast<unsigned char*>(item)[i] = 0;
    }
    T* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace linux_platform

#endif
