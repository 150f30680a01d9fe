#!/usr/bin/env bash
# Boots the guest once and runs the given case files in it; what each case
# reported is left in OUT/results for check_case.sh. Runs kep only inside the
# guest: its clocks are the guest's own, whatever a case does to them.
#
#   boot.sh OUT BUILD_DIR HELPER_DIR RTC_BASE CASE_FILE...
#
# KEP_VM_CPU_VENDOR names the maker of the guest's processor (default GenuineIntel).
#
# Without QEMU or the prepared guest it writes "skipped: <reason>" to
# OUT/status and exits with 77 (skipped); the cases then skip themselves too.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1 build=$2 helpers=$3 base=$4
shift 4
cache=${KEP_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kep-vm}
export KEP_VM_CACHE=$cache

rm -rf "$out"
mkdir -p "$out"
status() { echo "$*" >"$out/status"; }

if ! why=$("$here/prepare.sh" --check); then
    status "skipped: $why"
    echo "VM suite skipped: $why"
    exit 77
fi

share=$out/share
mkdir -p "$share/bin" "$share/helpers" "$share/cases" "$share/results" "$share/sysroot" "$share/guest"
for program in $(awk '!/^#/ && NF { print $1 }' "$here/../../src/format/lang/editions.txt"); do
    cp "$build/$program" "$share/bin/"
done
[ -d "$helpers" ] && cp -a "$helpers/." "$share/helpers/"
cp "$here/guest/run.sh" "$here/guest/lib.sh" "$here/guest/drift.sh" "$here/guest/drift-figures.awk" "$share/guest/"
# The package's units, whose commands the drift harness runs at its boots.
mkdir -p "$share/units"
cp "$here/../../debian/"*.service "$share/units/"
cp "$@" "$share/cases/"

# What the programs load, at the same paths: the libraries ldd names, the
# locales and the zones the cases use.
put() { mkdir -p "$share/sysroot$(dirname "$1")" && cp -L "$1" "$share/sysroot$1"; }
for program in "$share"/bin/* "$share"/helpers/*; do
    [ -f "$program" ] || continue
    { ldd "$program" 2>/dev/null || true; } | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (.*/\1/p'
done | sort -u | while read -r library; do put "$library"; done
# The locale archive beside the rest: the guest links it rather than copying it.
mkdir -p "$share/locale"
if [ -f /usr/lib/locale/locale-archive ]; then cp /usr/lib/locale/locale-archive "$share/locale/"; fi
# The C library's converters for the character sets the cases use (UTF-8
# is built in; code page 437 and the Latin ones are modules).
gconv=
for d in /usr/lib/*/gconv /usr/lib64/gconv /usr/lib/gconv; do
    if [ -z "$gconv" ] && [ -f "$d/gconv-modules" ]; then gconv=$d; fi
done
for module in gconv-modules gconv-modules.cache IBM437.so ISO8859-1.so ISO8859-15.so; do
    if [ -e "$gconv/$module" ]; then put "$gconv/$module"; fi
done
if [ -d "$gconv/gconv-modules.d" ]; then
    for conf in "$gconv"/gconv-modules.d/*.conf; do put "$conf"; done
fi
for zone in UTC Etc/UTC Europe/Berlin Europe/London America/New_York Asia/Tokyo Australia/Sydney; do
    if [ -e "/usr/share/zoneinfo/$zone" ]; then put "/usr/share/zoneinfo/$zone"; fi
done
base_epoch=$(date -u -d "$base" +%s)
cat >"$share/boot.conf" <<CONF
BASE_EPOCH=$base_epoch
CASE_TIMEOUT=${KEP_VM_CASE_TIMEOUT:-120}
CONF

# The initramfs: busybox, the modules for the share, the first process.
root=$out/initramfs
mkdir -p "$root/bin" "$root/modules"
cp "$cache/busybox" "$root/bin/busybox"
cp "$cache"/modules/* "$root/modules/"
cp "$here/guest/init" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$out/initramfs.cpio"

# Hardware virtualisation only where the CPU has it; otherwise TCG with the
# guest's time fully virtual (idle waits cost no wall time; one CPU only).
# A case that lives hours of the guest's time (it gives its own timeout)
# needs that virtual time wherever it runs.
if grep -qwE 'vmx|svm' /proc/cpuinfo && [ -w /dev/kvm ] && ! grep -q '^# vm-case-timeout:' "$@"; then
    accel=(-accel kvm -smp 2)
else
    accel=(-accel tcg -icount shift=3,sleep=off -smp 1)
fi
start=$(date +%s.%N)
# The processor's maker decides how the kernel writes the CMOS clock: on an
# Intel one it holds the divider in reset during the write, so the RTC's
# next second begins half a second after it; on an AMD one it leaves the
# divider running and the RTC keeps the phase it had. The default is Intel;
# a case file names another maker on a "# vm-cpu-vendor:" line.
set +e
timeout "${KEP_VM_TIMEOUT:-240}" qemu-system-x86_64 "${accel[@]}" \
    -cpu "qemu64,vendor=${KEP_VM_CPU_VENDOR:-GenuineIntel}" -machine pc,hpet=off -m 256 \
    -display none -nodefaults -no-user-config -no-reboot \
    -serial stdio \
    -rtc base="$base",clock=vm \
    -kernel "$cache/vmlinux" -initrd "$out/initramfs.cpio" \
    -append "console=ttyS0 quiet panic=-1 mitigations=off cryptomgr.notests" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -virtfs local,path="$share",mount_tag=host,security_model=none,id=host \
    </dev/null >"$out/console.log" 2>&1
qemu=$?
set -e
seconds=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.1f", $1 - $2 }')

code=$(sed -n 's/^=== EXIT CODE: \([0-9]*\).*/\1/p' "$out/console.log" | tail -n 1)
grep '^=== ' "$out/console.log" || true
if [ -z "$code" ] || [ "$qemu" != $((code * 2 + 1)) ]; then
    status "broken: the guest did not finish (QEMU exit $qemu, after ${seconds} s); see $out/console.log"
    echo "the guest did not finish (QEMU exit $qemu after ${seconds} s):"
    tail -n 30 "$out/console.log"
    exit 1
fi
status "ran in ${seconds} s"
echo "guest ran in ${seconds} s"
