#!/usr/bin/env bash
# Makes the Debian tree that boot.sh boots, once: a minimal system of this
# machine's release with systemd and udev, made by debootstrap in the guest
# tests' cache ($KEP_VM_CACHE/debian-systemd/tree, about 250 MB). Nothing is
# installed on this machine but debootstrap itself (as root, through apt,
# when missing).
#   prepare.sh            prepare, saying what it does
#   prepare.sh --check    only say whether it is there (exit 0) or what is
#                         missing (one line, exit 1)
set -euo pipefail
cache=${KEP_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kep-vm}
dir=$cache/debian-systemd
layout=1  # raised whenever what the tree must hold changes
say() { printf 'kep-vm-systemd: %s\n' "$*"; }
ready() { [ "$(cat "$dir/ready" 2>/dev/null)" = "$layout" ]; }

if [ "${1:-}" = --check ]; then
    ready && exit 0
    echo "missing: the Debian tree with systemd in $dir (run tests/vm/systemd/prepare.sh as root)"
    exit 1
fi
ready && { say "ready in $dir"; exit 0; }
[ "$(id -u)" = 0 ] || { say "needs root (debootstrap)"; exit 1; }
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
ready && { say "ready in $dir"; exit 0; }
if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
rm -rf "$dir/tree"
say "debootstrap $release into $dir/tree (a few minutes)"
debootstrap --variant=minbase --include=systemd,systemd-sysv,udev "$release" "$dir/tree" \
    http://deb.debian.org/debian >"$dir/debootstrap.log" 2>&1 ||
    { say "debootstrap failed; see $dir/debootstrap.log"; exit 1; }
echo "$layout" >"$dir/ready"
say "ready in $dir"
