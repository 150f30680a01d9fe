#!/usr/bin/env bash
# The CTest test vm_systemd: builds the Debian package from this tree and
# tries its units in the systemd guest (boot.sh). Skipped, with the reason,
# when the guest or Debian's build tools are missing.
#   run_test.sh SOURCE_DIR WORK_DIR HOLD_SHIM
# (HOLD_SHIM: the built libvm-hold-rename.so, see guest.sh.)
set -u
source=$1 work=$2 shim=$3
here=$(cd "$(dirname "$0")" && pwd)
export KEP_VM_CACHE=${KEP_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kep-vm}
for check in "$here/../prepare.sh" "$here/prepare.sh"; do
    why=$("$check" --check) || { echo "SKIPPED: $why"; exit 77; }
done
for tool in dpkg-buildpackage dh; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
JOBS=2 bash "$source/packaging/build-deb.sh" "$work/package" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    echo "FAIL: the package does not build"
    exit 1
}
bash "$here/boot.sh" "$work/guest" "$(ls "$work"/package/kep_*.deb)" "$shim"
code=$?
[ "$code" = 0 ] && rm -rf "$work"
exit "$code"
