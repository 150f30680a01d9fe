#include "platform/linux/path_walk.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"

namespace linux_platform {

Text directory_of(const Text& path) {
    const size_t slash = path.rfind('/');
    if (slash == Text::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool directory_writable(const Text& path) { return access(directory_of(path).c_str(), W_OK | X_OK) == 0; }

bool file_writable(const Text& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
}

namespace {

// The kernel's own bound on the links of one path (MAXSYMLINKS).
constexpr int kMostLinks = 40;

void append_component(Text* at, const Text& name) {
    if (!at->empty() && at->back() != '/') at->push_back('/');
    *at += name;
}

// The components of path, last first (the walk takes them from the back).
void push_components(List<Text>* left, const Text& path) {
    size_t end = path.size();
    while (end > 0) {
        const size_t slash = path.rfind('/', end - 1);
        const size_t begin = slash == Text::npos ? 0 : slash + 1;
        if (end > begin) left->push_back(path.substr(begin, end - begin));
        if (slash == Text::npos) break;
        end = slash;
    }
}

}  // namespace

bool resolve_links(const Text& path, Text* target, Text* why) {
    if (path.empty()) {
        *target = path;
        return true;
    }
    // One component at a time, never letting the kernel follow a link: each
    // is opened with O_PATH|O_NOFOLLOW below the folder reached so far, and
    // a link is followed here only by the rule (a folder's link as the
    // last component's), so fs.protected_symlinks changes nothing.
    List<Text> left;
    push_components(&left, path);
    Text at = path[0] == '/' ? "/" : "";
    int folder = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool linked = false;
    int links = 0;
    bool ok = true;
    while (folder >= 0 && !left.empty()) {
        const Text name = left.back();
        left.pop_back();
        if (name == ".") continue;
        const int fd = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            // Missing, or not to be searched: the open that follows says so.
            if (fd >= 0) close(fd);
            left.push_back(name);
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            append_component(&at, name);
            close(folder);
            folder = -1;
            if (S_ISDIR(st.st_mode)) {
                folder = fd;
            } else {
                close(fd);
            }
            continue;
        }
        const bool last = left.empty();
        Text shown = at;
        append_component(&shown, name);
        if (st.st_uid != geteuid() && st.st_uid != 0) {
            *why = (last ? Text("it is") : "the folder " + codepage::host_to_cp437(shown.c_str()) + " is") +
                   " a symbolic link that belongs to another user (user " + to_text(st.st_uid) + ")";
            ok = false;
        } else if (++links > kMostLinks) {
            *why = "it is a chain of too many symbolic links";
            ok = false;
        }
        char buffer[PATH_MAX];
        const ssize_t n = ok ? readlinkat(fd, "", buffer, sizeof buffer - 1) : -1;
        close(fd);
        if (!ok) break;
        if (n <= 0) {
            left.push_back(name);
            break;
        }
        const Text next(buffer, static_cast<size_t>(n));
        linked = true;
        push_components(&left, next);
        if (next[0] == '/') {
            at = "/";
            close(folder);
            folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
    }
    if (folder >= 0) close(folder);
    if (!ok) return false;
    if (!linked) {
        *target = path;
        return true;
    }
    // What the walk did not reach is taken as it stands.
    while (!left.empty()) {
        append_component(&at, left.back());
        left.pop_back();
    }
    *target = at.empty() ? Text(".") : at;
    return true;
}

}  // namespace linux_platform
