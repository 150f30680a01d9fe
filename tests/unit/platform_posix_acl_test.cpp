/*
 * Builds access ACLs as raw bytes and checks what acl_writers concludes about who besides the
 * owner and root may write the file. Each row of the table passes its entries through acl, which
 * serialises them with little, and plain supplies the three basic entries most rows start from.
 * The same stat goes with every row, so only the bytes decide the outcome.
 */
#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/linux/posix_acl.h"

using linux_platform::AclWriters;

namespace {

// One entry of the kernel's form: tag, permissions, id, little-endian.
struct Entry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
};

constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
// Fills the id field of entries whose tag names no particular user or group.
constexpr uint32_t kNoId = 0xFFFFFFFF;

// Low byte first whatever the host's own order: little(1001, 2) gives E9 03.
std::string little(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// A 4-byte version, then 8 bytes an entry, so the three plain entries make 28 bytes.
std::string acl(const std::vector<Entry>& entries, uint32_t version = 2) {
    std::string raw = little(version, 4);
    for (const Entry& e : entries) raw += little(e.tag, 2) + little(e.perm, 2) + little(e.id, 4);
    return raw;
}

// The entries every access ACL has: owner rw, group r, others r.
std::vector<Entry> plain(std::vector<Entry> more = {}) {
    // Extra entries go after these three, so a mask follows the named entries it limits.
    std::vector<Entry> entries = {{kUserObj, 6, kNoId}, {kGroupObj, 4, kNoId}, {kOther, 4, kNoId}};
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

TEST(PlatformPosixAcl, WhoElseMayWriteOrThatNothingIsKnown) {
    struct stat st {};
    // The group row expects this gid in its text, and the row naming user 1000 counts as the owner
    // because of this uid.
    st.st_uid = 1000;
    st.st_gid = 100;
    // Write is permission bit 2, and the mask is ANDed in: user 1001 with 6 under mask 4 keeps 4,
    // so cannot write.
    const struct {
        const char* row;
        std::string raw;
        AclWriters writers;
        const char* who;
    } rows[] = {
        {"the three plain entries", acl(plain()), AclWriters::owner_and_root, ""},
        {"a named user who may write", acl(plain({{kUser, 6, 1001}, {kMask, 6, kNoId}})), AclWriters::others,
         "user 1001"},
        {"the owner named again", acl(plain({{kUser, 6, 1000}, {kMask, 6, kNoId}})), AclWriters::owner_and_root, ""},
        {"root named", acl(plain({{kUser, 6, 0}, {kGroup, 6, 0}, {kMask, 6, kNoId}})), AclWriters::owner_and_root, ""},
        {"a writer the mask holds back", acl(plain({{kUser, 6, 1001}, {kMask, 4, kNoId}})), AclWriters::owner_and_root,
         ""},
        {"the file's group may write", acl({{kUserObj, 6, kNoId}, {kGroupObj, 6, kNoId}, {kOther, 4, kNoId}}),
         AclWriters::others, "group 100"},
        {"a named group", acl(plain({{kGroup, 2, 50}, {kMask, 6, kNoId}})), AclWriters::others, "group 50"},
        {"everybody", acl({{kUserObj, 6, kNoId}, {kGroupObj, 4, kNoId}, {kOther, 6, kNoId}}), AclWriters::others,
         "all users"},
        // Nothing known: never "nobody else".
        {"an entry of an unknown kind", acl(plain({{0x40, 0, kNoId}})), AclWriters::malformed, ""},
        {"another version", acl(plain(), 1), AclWriters::malformed, ""},
        {"a cut entry", acl(plain()).substr(0, 4 + 8 * 3 - 1), AclWriters::malformed, ""},
        {"no version at all", "", AclWriters::malformed, ""},
    };
    for (const auto& row : rows) {
        linux_platform::Text text;
        EXPECT_EQ(linux_platform::acl_writers(row.raw.data(), row.raw.size(), st, &text), row.writers) << row.row;
        // The text is compared only when there is another writer to name; the empty who of other
        // rows is not checked.
        if (row.writers == AclWriters::others) {
            EXPECT_STREQ(text.c_str(), row.who) << row.row;
        }
    }
}

}  // namespace
