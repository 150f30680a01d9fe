#!/bin/sh
# Fails when a source under src/ includes what src/README.md does not allow:
# in the core and the platform seam, any header in <> but stdint.h, stddef.h,
# limits.h and stdarg.h (the DOS build has nothing else); anywhere, a
# project header of a folder that the including folder may not use. The
# table below is the one in src/README.md; a folder with no rule fails too.
src=${1:?source folder}
bad=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' \
        --include='*.h' --include='*.cpp' --include='*.S' "$src" |
      sed "s|^$src/||" |
      awk '
# The layer of a path below src/: a subsystem, the seam (the files directly
# in platform/), one platform folder, the lang/ folder itself or one edition.
function layer(path,   part, n) {
    n = split(path, part, "/")
    if (part[1] == "platform") return n == 2 ? "seam" : "platform/" part[2]
    if (part[1] == "format" && part[2] == "lang") return n == 3 ? "lang" : "lang/" part[3]
    return part[1]
}
BEGIN {
    base = "calendar format clock shared seam"
    may["shared"] = "shared"
    may["seam"] = "seam"
    may["calendar"] = base
    may["format"] = base
    may["clock"] = base
    may["lang"] = base " lang"
    may["calib"] = base " calib"
    may["cli"] = base " calib cli"
    may["platform/runtime"] = "seam platform/runtime"
    # The backends: each its own folder and the seam, and
    may["platform/shared"] = "seam platform/shared"
    may["platform/dos"] = "seam platform/runtime platform/dos"
    # the Linux host the shared code and, in the one file that chooses the
    # backend, the virtual PC;
    may["platform/linux"] = "seam platform/shared platform/linux"
    chooser = "platform/linux/backend.cpp"
    # the virtual PC the shared code and the Linux file layer and backend
    # table.
    may["platform/virtual_pc"] = "seam platform/shared platform/virtual_pc"
    linux_for_virtual_pc = " platform/linux/backend.h platform/linux/file_io.h platform/linux/file_lock.h" \
                           " platform/linux/path_walk.h platform/linux/staged_rewrite.h "
}
{
    colon = index($0, ":"); file = substr($0, 1, colon - 1)
    rest = substr($0, colon + 1); colon = index(rest, ":")
    directive = substr(rest, colon + 1)
    from = layer(file)
    backend = (from ~ /^platform\//) && from != "platform/runtime"
    if (directive ~ /</) {
        if (from !~ /^platform\// && directive !~ /<(stdint|stddef|limits|stdarg)\.h>/)
            print $0 "   (the DOS build has no such header)"
        next
    }
    header = directive; sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
    to = layer(header)
    if (backend) {
        # A backend starts the run through the command line; it reads no
        # other core header.
        if (to !~ /^platform\// && to != "seam") {
            if (header != "cli/run.h" && header != "cli/help_screens.h")
                print $0 "   (a backend includes no core header but the entry points)"
            next
        }
        if (index(" " may[from] " ", " " to " ") > 0) next
        if (file == chooser && to == "platform/virtual_pc") next
        if (from == "platform/virtual_pc" && index(linux_for_virtual_pc, " " header " ") > 0) next
        print $0 "   (" from " may not include " header ")"
        next
    }
    allowed = may[from]
    if (from ~ /^lang\//) allowed = may["lang"] " " from
    if (allowed == "") { print $0 "   (no rule for the folder " from ")"; next }
    if (index(" " allowed " ", " " to " ") == 0) print $0 "   (" from " may not include " to ")"
}')
if [ -n "$bad" ]; then
  echo "Includes that the layering of src/README.md does not allow:"
  echo "$bad"
  exit 1
fi
echo "core includes: freestanding and layered"
