#!/usr/bin/env bash
# "cmake --install" into a temporary prefix: every edition and its manual
# pages land there, the pages render, and the installed program keeps its
# calibration file beside itself (following a link to it), whatever the
# current directory, or where KEP_DAT says; and what make install does with
# a build configured for another prefix.
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -u
export KEP_HOST_CLOCK=readonly
unset KEP_MACHINE KEP_DAT
cmake=$1 build=$2 source=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kep-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix/usr" >"$prefix/log" 2>&1 || { cat "$prefix/log"; fail "cmake --install"; }
bin=$prefix/usr/bin
man1=$prefix/usr/share/man/man1
programs=$(awk '!/^#/ && NF { print $1 }' "$source/src/format/lang/editions.txt")
for program in $programs; do
    [ -x "$bin/$program" ] || fail "$bin/$program is not installed"
    cmp -s "$source/docs/kep.1" "$man1/$program.1" || fail "$man1/$program.1 does not lead to docs/kep.1"
done
if command -v man >/dev/null; then
    for page in $programs; do
        MANWIDTH=80 man -M "$prefix/usr/share/man" "$page" 2>"$prefix/man.err" | grep -q '^NAME' ||
            fail "man $page does not render: $(cat "$prefix/man.err")"
    done
fi

# Started through the search path from another directory, and through a
# link: the calibration file lies beside the installed program. -n with no
# time or date sets nothing.
mkdir "$prefix/elsewhere" "$prefix/links"
ln -s "$bin/kep" "$prefix/links/kep"
# (The exit code is the time of day.)
(cd "$prefix/elsewhere" && PATH=$bin:$PATH kep -q -n) 2>"$prefix/err"
[ -s "$prefix/err" ] && fail "kep -q -n: $(cat "$prefix/err")"
[ -e "$prefix/elsewhere/kep.dat" ] && fail "kep.dat was written to the current directory"
# The 12-byte record, its guarded extension naming the zone and the clock
# model's block: 256 bytes.
[ "$(stat -c %s "$bin/kep.dat" 2>/dev/null)" = 256 ] || fail "$bin/kep.dat is not a record with its zone"
view=$(cd "$prefix/elsewhere" && "$prefix/links/kep" -v)
case "$view" in
    "Calibration started at "*) ;;
    *) fail "kep -v through a link: \"$view\"" ;;
esac

# KEP_DAT names the calibration file of a copy whose folder is not the
# user's to write.
mkdir "$prefix/home"
rm -f "$bin/kep.dat"
(cd "$prefix/elsewhere" && KEP_DAT=$prefix/home/kep.dat "$bin/kep" -q -n) 2>"$prefix/err"
[ -s "$prefix/err" ] && fail "KEP_DAT=... kep -q -n: $(cat "$prefix/err")"
[ "$(stat -c %s "$prefix/home/kep.dat" 2>/dev/null)" = 256 ] || fail "KEP_DAT: no record with its zone in $prefix/home"
[ -e "$bin/kep.dat" ] && fail "KEP_DAT: a record beside the program was written too"

# make install installs this build only for the prefix it was configured
# for (the prefix is compiled in); for another it says so, and neither
# configures nor builds (it may run as root in a user's tree).
if command -v make >/dev/null && [ -f "$source/Makefile" ]; then
    configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
    cache_time=$(stat -c %Y.%y "$build/CMakeCache.txt")
    said=$(make -s -C "$source" install BUILD="$build" PREFIX="$prefix/other" 2>&1) &&
        fail "make install for another prefix succeeded"
    case $said in
        *"built for the prefix $configured, not $prefix/other"*) ;;
        *) fail "make install for another prefix: $said" ;;
    esac
    [ -e "$prefix/other" ] && fail "make install for another prefix installed: $(find "$prefix/other" | head -n 3)"
    [ "$(stat -c %Y.%y "$build/CMakeCache.txt")" = "$cache_time" ] || fail "make install configured the build again"
    DESTDIR=$prefix/stage make -s -C "$source" install BUILD="$build" PREFIX="$configured" >"$prefix/log" 2>&1 ||
        fail "make install for the configured prefix: $(cat "$prefix/log")"
    [ -x "$prefix/stage$configured/bin/kep" ] || fail "make install for the configured prefix installed no kep"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
