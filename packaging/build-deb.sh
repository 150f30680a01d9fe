#!/usr/bin/env bash
# `make package`: builds the Debian package from a copy of this tree (so
# that Debian's tools, which write beside the source, write inside the
# build folder) and leaves it as BUILD/kep_<version>_<arch>.deb, with its
# debug symbols apart in kep-dbgsym_<version>_<arch>.deb, and the source
# package (kep_<version>.dsc and its tarball) in BUILD/package; then runs
# lintian on all of them when lintian is installed.
#   build-deb.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in dpkg-buildpackage dh; do
    command -v "$tool" >/dev/null || { echo "make package needs $tool: apt-get install dpkg-dev debhelper" >&2; exit 1; }
done
stage=$build/package
rm -rf "$stage"
mkdir -p "$stage/kep"
tar -cf - --exclude='./build*' --exclude=./.git --exclude=./obj-\* . | tar -xf - -C "$stage/kep"
(cd "$stage/kep" && dpkg-buildpackage -us -uc -j"${JOBS:-$(nproc)}" >../log 2>&1) || {
    tail -n 40 "$stage/log" >&2
    echo "dpkg-buildpackage failed; the whole log is $stage/log" >&2
    exit 1
}
rm -f "$build"/kep_*.deb "$build"/kep-dbgsym_*.deb
cp "$stage"/kep_*.deb "$stage"/kep-dbgsym_*.deb "$build"/
for deb in "$build"/kep_*.deb "$build"/kep-dbgsym_*.deb; do echo "built $deb"; done
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$stage"/kep_*.dsc "$build"/kep_*.deb "$build"/kep-dbgsym_*.deb && echo "lintian: no error, no warning"
fi
