#!/usr/bin/env bash
# Boots a Debian tree with systemd under QEMU, twice, and runs guest.sh in
# it each time: the package is installed and its units run where systemd
# really runs. The tree is a copy of the one prepare.sh made; the guest's
# clocks are its own. Prints what each check reported; exits 0 when all
# passed, 1 when one failed or the guest did not finish, 77 (skipped) when
# QEMU, the guest kernel or the tree is missing.
#   boot.sh OUT DEB HOLD_SHIM
# Beside the package the guest gets packaging/test-installed.sh, the
# package's autopkgtest, the shim that holds kep's rename (HOLD_SHIM, in
# /usr/local/lib/kep-test, where a unit's sandbox can read it) and
# systemd-timesyncd's package of the tree's systemd version (downloaded
# into the cache once, with apt-get download; the guest installs it into
# its own tree, never this machine's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../../.." && pwd)
out=$1 deb=$2 shim=$3
cache=${KEP_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kep-vm}
export KEP_VM_CACHE=$cache

if ! why=$("$here/../prepare.sh" --check) || ! why=$("$here/prepare.sh" --check); then
    echo "SKIPPED: $why"
    exit 77
fi

rm -rf "$out"
mkdir -p "$out"
root=$out/root
cp -a "$cache/debian-systemd/tree" "$root"
test=$root/root/kep-test
mkdir -p "$test"
cp "$deb" "$test/kep.deb"
cp "$here/guest.sh" "$source/packaging/test-installed.sh" "$source/debian/tests/installed-programs" "$test/"
chmod +x "$test/guest.sh"
mkdir -p "$root/usr/local/lib/kep-test"
cp "$shim" "$root/usr/local/lib/kep-test/libvm-hold-rename.so"
version=$(sed -n '/^Package: systemd$/,/^$/s/^Version: //p' "$root/var/lib/dpkg/status")
timesyncd=$cache/debian-systemd/systemd-timesyncd_${version//:/%3a}_$(dpkg --print-architecture).deb
if [ ! -f "$timesyncd" ]; then
    (cd "$cache/debian-systemd" && apt-get download -q "systemd-timesyncd=$version" >/dev/null 2>&1) ||
        echo "(systemd-timesyncd $version could not be downloaded: the guest reports it missing)"
fi
[ -f "$timesyncd" ] && cp "$timesyncd" "$test/systemd-timesyncd.deb"
echo 1 >"$test/stage"
# The first boot at 09:00 UTC; the second two days and an hour after the
# first one's last correction (which ends near 09:01 of its third day).
boot1=2031-03-10T09:00:00
boot2=2031-03-14T10:00:00
cat >"$test/boot.conf" <<CONF
BOOT1_EPOCH=$(date -u -d "$boot1" +%s)
BOOT2_EPOCH=$(date -u -d "$boot2" +%s)
CONF
# The tree's daily jobs that take dpkg's lock would meet the checks'
# dpkg runs when the checks move the clock on by days: masked.
for timer in apt-daily.timer apt-daily-upgrade.timer dpkg-db-backup.timer; do
    ln -sf /dev/null "$root/etc/systemd/system/$timer"
done
cp "$here/kep-guest-test.service" "$root/etc/systemd/system/"
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -sf ../kep-guest-test.service "$root/etc/systemd/system/multi-user.target.wants/"

initramfs=$out/initramfs
mkdir -p "$initramfs/bin" "$initramfs/modules"
cp "$cache/busybox" "$initramfs/bin/busybox"
cp "$cache"/modules/* "$initramfs/modules/"
cp "$here/init" "$initramfs/init"
chmod +x "$initramfs/init"
(cd "$initramfs" && find . | cpio -o -H newc --quiet) >"$out/initramfs.cpio"

if grep -qwE 'vmx|svm' /proc/cpuinfo && [ -w /dev/kvm ]; then accel=(-accel kvm); else accel=(-accel tcg); fi
broken=
for boot in 1 2; do
    base=$boot1
    [ "$boot" = 2 ] && base=$boot2
    start=$(date +%s)
    set +e
    timeout "${KEP_VM_TIMEOUT:-400}" qemu-system-x86_64 "${accel[@]}" -smp 2 \
        -machine pc,hpet=off -m 512 \
        -display none -nodefaults -no-user-config -no-reboot \
        -serial stdio \
        -rtc base="$base",clock=host \
        -kernel "$cache/vmlinux" -initrd "$out/initramfs.cpio" \
        -append "console=ttyS0 panic=-1 mitigations=off cryptomgr.notests systemd.show_status=0 loglevel=4" \
        -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
        -virtfs local,path="$root",mount_tag=root,security_model=none,id=root \
        </dev/null >"$out/console$boot.log" 2>&1
    qemu=$?
    set -e
    echo "boot $boot: QEMU exit $qemu after $(($(date +%s) - start)) s"
    if [ "$qemu" != 1 ] || ! grep -q '=== EXIT CODE: 0' "$out/console$boot.log"; then
        echo "boot $boot did not finish; the end of $out/console$boot.log:"
        tail -n 40 "$out/console$boot.log"
        broken=yes
        break
    fi
done

[ -f "$test/results" ] && cat "$test/results"
[ -z "$broken" ] || exit 1
[ "$(cat "$test/stage")" = done ] || { echo "the second boot did not finish its checks"; exit 1; }
if grep -q '^fail ' "$test/results"; then
    echo "$(grep -c '^fail ' "$test/results") check(s) failed"
    exit 1
fi
echo "all $(grep -c '^pass ' "$test/results") checks passed"
rm -rf "$root"
