#!/usr/bin/env bash
# Prepares what the guest tests need, once: QEMU and cpio on the host (as
# root, through apt, when missing), and in a cache folder outside the build
# tree a guest kernel and a busybox userland, downloaded from the Debian
# archive and unpacked there (nothing of them is installed on this machine).
#
#   tests/vm/prepare.sh            prepare, saying what it does
#   tests/vm/prepare.sh --check    only say whether all is there (exit 0) or
#                                  what is missing (one line, exit 1)
#
# The cache is $KEP_VM_CACHE, by default ~/.cache/kep-vm. Running it again
# does nothing once all is there.
set -euo pipefail

cache=${KEP_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kep-vm}
layout=1  # raised whenever what is kept in the cache changes
say() { printf 'kep-vm: %s\n' "$*"; }

# The first thing missing, or nothing when the guest can boot.
missing() {
    command -v qemu-system-x86_64 >/dev/null || { echo "qemu-system-x86_64 (package qemu-system-x86)"; return; }
    command -v cpio >/dev/null || { echo "cpio (package cpio)"; return; }
    [ "$(cat "$cache/ready" 2>/dev/null)" = "$layout" ] || { echo "the guest kernel and busybox in $cache (run tests/vm/prepare.sh as root)"; return; }
}

if [ "${1:-}" = --check ]; then
    what=$(missing)
    [ -z "$what" ] && exit 0
    echo "missing: $what"
    exit 1
fi

[ -z "$(missing)" ] && { say "ready in $cache"; exit 0; }

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # another run preparing at the same time: wait for it, then find all there
[ -z "$(missing)" ] && { say "ready in $cache"; exit 0; }

can_apt() { [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; }

need_packages=()
command -v qemu-system-x86_64 >/dev/null || need_packages+=(qemu-system-x86)
command -v cpio >/dev/null || need_packages+=(cpio)
command -v xz >/dev/null || need_packages+=(xz-utils)
if [ ${#need_packages[@]} -gt 0 ]; then
    if ! can_apt; then
        say "cannot install ${need_packages[*]}: needs root and apt-get"
        exit 1
    fi
    say "installing ${need_packages[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_packages[@]}" >/dev/null
fi

# apt-get download as root hands the file to the _apt user unless told not to.
download() {
    say "downloading $1"
    (cd "$cache/debs" && apt-get download -q -o APT::Sandbox::User=root "$1" >/dev/null)
}

mkdir -p "$cache/debs"
kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1)
if [ -z "$kernel_package" ]; then
    say "cannot find the kernel package that linux-image-amd64 depends on (is apt's list there? apt-get update)"
    exit 1
fi
ls "$cache/debs/${kernel_package}"_*.deb >/dev/null 2>&1 || download "$kernel_package"
ls "$cache/debs/busybox-static"_*.deb >/dev/null 2>&1 || download busybox-static

say "unpacking $kernel_package and busybox-static into $cache"
rm -rf "$cache/kernel-root" "$cache/busybox-root"
dpkg-deb -x "$(ls "$cache/debs/${kernel_package}"_*.deb | head -n 1)" "$cache/kernel-root"
dpkg-deb -x "$(ls "$cache/debs/busybox-static"_*.deb | head -n 1)" "$cache/busybox-root"
vmlinuz=$(ls "$cache"/kernel-root/boot/vmlinuz-* | head -n 1)
release=${vmlinuz##*/vmlinuz-}

# The uncompressed kernel inside vmlinuz boots through its PVH entry point,
# skipping the slow decompression in the guest: the XZ stream that holds an ELF.
say "extracting the uncompressed kernel from ${vmlinuz##*/}"
found=
for offset in $(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | cut -d: -f1); do
    tail -c +$((offset + 1)) "$vmlinuz" | xz -dc --single-stream >"$cache/vmlinux.tmp" 2>/dev/null || true
    if [ "$(head -c 4 "$cache/vmlinux.tmp" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
        found=1
        break
    fi
done
if [ -z "$found" ]; then
    rm -f "$cache/vmlinux.tmp"
    say "no uncompressed kernel found in $vmlinuz"
    exit 1
fi
mv "$cache/vmlinux.tmp" "$cache/vmlinux"

# The modules for the 9p share (the package has no modules.dep: loaded in order).
rm -rf "$cache/modules"
mkdir -p "$cache/modules"
for module in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci \
    9pnet 9pnet_virtio netfs fscache 9p; do
    file=$(find "$cache/kernel-root/lib/modules/$release" -name "$module.ko*" | head -n 1)
    if [ -z "$file" ]; then
        say "module $module not in $kernel_package"
        exit 1
    fi
    case $file in
        *.xz) xz -dc "$file" >"$cache/modules/$module.ko" ;;
        *) cp "$file" "$cache/modules/$module.ko" ;;
    esac
    echo "$module" >>"$cache/modules/order"
done
cp "$cache/busybox-root/bin/busybox" "$cache/busybox"
echo "$release" >"$cache/release"
# Only the pieces the guest uses are kept.
rm -rf "$cache/kernel-root" "$cache/busybox-root"
echo "$layout" >"$cache/ready"
say "ready in $cache (kernel $release)"
