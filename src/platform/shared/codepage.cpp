#include "platform/shared/codepage.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <string.h>

#include "platform/shared/growable.h"
#include "platform/shared/host_locale.h"

namespace codepage {

using linux_platform::List;

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// One converter per pair of character sets, opened when first needed and
// kept for the run (a run converts between two or three pairs at most).
// Never destroyed: output written while the process ends still needs them.
struct Converter {
    Text from, to;
    iconv_t cd;
};

iconv_t converter(const char* from, const char* to) {
    // Never freed: a converter may be wanted until the last message.
    static List<Converter>* const open =
        static_cast<List<Converter>*>(linux_platform::allocate_zeroed(1, sizeof(List<Converter>)));
    for (const Converter& c : *open) {
        if (c.from == from && c.to == to) return c.cd;
    }
    open->push_back(Converter{from, to, iconv_open(to, from)});
    return open->back().cd;
}

// ASCII, the C locale's character set, by the names the C library gives it.
bool is_ascii(const char* charset) {
    return strcmp(charset, "ASCII") == 0 || strcmp(charset, "ANSI_X3.4-1968") == 0 || strcmp(charset, "US-ASCII") == 0;
}

// How many bytes the character at text takes in charset: the shortest start
// that converts on its own, or 1 for a malformed byte.
size_t character_length(const char* text, size_t left, const char* charset) {
    const iconv_t probe = converter(charset, "UTF-32");
    if (probe == kNoConverter) return 1;
    for (size_t n = 1; n <= left && n <= 8; ++n) {
        iconv(probe, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text);
        size_t in_left = n;
        char out[64];
        char* out_p = out;
        size_t out_left = sizeof out;
        if (iconv(probe, &in, &in_left, &out_p, &out_left) != static_cast<size_t>(-1) && in_left == 0) return n;
    }
    return 1;
}

Text convert(const char* text, size_t length, const char* from, const char* to, char replacement) {
    // Every character set a locale names keeps ASCII as it is, and the
    // controls (CR, BS, ESC) must reach the terminal as they are anyway.
    if (all_ascii(text, length)) return Text(text, length);
    // ASCII has no upper half to convert into or from; where the C library
    // cannot convert (its converters missing), bytes of one character set
    // must not reach a user of another either.
    const iconv_t cd = is_ascii(from) || is_ascii(to) ? kNoConverter : converter(from, to);
    if (cd == kNoConverter) {
        Text out(text, length);
        for (char& c : out) {
            if (static_cast<unsigned char>(c) >= 0x80) c = replacement;
        }
        return out;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    Text out(length * 4 + 16, '\0');
    char* in = const_cast<char*>(text);
    size_t in_left = length;
    size_t used = 0;
    const auto put = [&](char** in_p, size_t* left) {
        char* out_p = &out[used];
        size_t out_left = out.size() - used;
        const size_t r = iconv(cd, in_p, left, &out_p, &out_left);
        const int error = r == static_cast<size_t>(-1) ? errno : 0;
        used = out.size() - out_left;
        return error;
    };
    while (in_left > 0) {
        const int error = put(&in, &in_left);
        if (error == 0) break;
        if (error == E2BIG) {
            out.resize(out.size() * 2);
        } else if (error == EILSEQ || error == EINVAL) {
            // EINVAL: the text ends inside a character.
            const size_t skip = error == EINVAL ? in_left : character_length(in, in_left, from);
            in += skip;
            in_left -= skip;
            if (out.size() - used < 16) out.resize(out.size() * 2);
            // A stateful target (ISO-2022-JP) first returns to its initial
            // shift state, where "?" is plain ASCII.
            put(nullptr, nullptr);
            out[used++] = replacement;
        } else {
            break;
        }
    }
    if (out.size() - used < 16) out.resize(out.size() + 16);
    put(nullptr, nullptr);
    out.resize(used);
    return out;
}

bool is_utf8(const char* charset) { return strcmp(charset, "UTF-8") == 0 || strcmp(charset, "utf8") == 0; }

// The C1 controls (0x80-0x9F; in UTF-8 U+0080-U+009F) written as "\xNN"
// for each of their bytes, as messages show C0 ones, before any conversion
// could pass them on or turn them into something else: in a single-byte
// character set (ASCII's upper half, ISO-8859-*) and in UTF-8, where they
// are control characters. Other multi-byte sets are left as they are.
Text escape_c1(const char* text, size_t length, const char* charset) {
    const bool utf8 = is_utf8(charset);
    const bool single =
        !utf8 && (is_ascii(charset) || strncmp(charset, "ISO-8859-", 9) == 0 || strncmp(charset, "ISO_8859-", 9) == 0);
    if (!utf8 && !single) return Text(text, length);
    static const char kHex[] = "0123456789abcdef";
    Text out;
    const auto escape = [&](unsigned char byte) {
        const char e[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
        out.append(e, 4);
    };
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < length ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (single && byte >= 0x80 && byte <= 0x9F) {
            escape(byte);
        } else if (utf8 && byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escape(byte);
            escape(next);
            ++i;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

}  // namespace

Text from_cp437(const char* text, size_t length, const char* charset, char replacement) {
    return convert(text, length, "CP437", charset, replacement);
}

bool all_ascii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

Text to_cp437(const char* text, size_t length, const char* charset, char replacement) {
    if (all_ascii(text, length)) return Text(text, length);
    const Text escaped = escape_c1(text, length, charset);
    return convert(escaped.data(), escaped.size(), charset, "CP437", replacement);
}

const char* host_charset() {
    static const Text charset = [] {
        const char* set = nl_langinfo_l(CODESET, host_locale::get());
        return Text(set != nullptr && set[0] != '\0' ? set : "ASCII");
    }();
    return charset.c_str();
}

Text host_to_cp437(const char* text) { return to_cp437(text, strlen(text), host_charset()); }

Text cp437_to_host(const char* text, size_t length) { return from_cp437(text, length, host_charset()); }

}  // namespace codepage
