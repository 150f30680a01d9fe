#!/usr/bin/env bash
# Makes this machine ready for every test suite: the Debian packages they
# use, the locales they run under and the virtual machine test bed. `make
# test` runs it first, and so does CI through `make test`. What is already
# there is left alone, so a second run only checks (well under a second).
# As root with apt it installs what is missing and says so; otherwise it
# names what is missing in one line, and the suites that need it skip.
#   KEP_SETUP=no make test    leaves the machine as it is
set -u
cd "$(dirname "$0")/.."
say() { echo "setup: $*"; }

if [ "${KEP_SETUP:-}" = no ]; then
    say "skipped (KEP_SETUP=no)"
    exit 0
fi

# The build and the unit tests; the layout check; the host suites' peers
# (faketime, date's locales, the manual page's linters); the DOS edition and
# its DOSBox suite; the fuzzers' runtime; the virtual machine; the package
# and its checks (a terminal for the completion, a Debian tree with systemd
# for its units).
packages=(
    cmake make g++ libgtest-dev clang-format-14
    locales faketime groff-base mandoc man-db
    clang-14 lld-14 llvm-14 lld libclang-rt-14-dev dosbox
    qemu-system-x86 cpio xz-utils tzdata
    build-essential debhelper dpkg-dev fakeroot lintian bash-completion tmux debootstrap
)
# Locales as /etc/locale.gen spells them.
locales=(
    "en_US.UTF-8 UTF-8"
    "de_DE.UTF-8 UTF-8"
    "ja_JP.UTF-8 UTF-8"
    "de_DE ISO-8859-1"
    "de_DE@euro ISO-8859-15"
)

can_install=
[ "$(id -u)" = 0 ] && command -v apt-get >/dev/null && can_install=yes

missing=()
for p in "${packages[@]}"; do
    [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" = "ii " ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ -n "$can_install" ]; then
        say "installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        # (Waits up to five minutes for another apt or dpkg to finish.)
        apt=(apt-get -o DPkg::Lock::Timeout=300)
        if ! { "${apt[@]}" update -qq && "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
            say "apt-get could not install them all; the suites that need them will skip"
        fi
    else
        say "missing packages (not root, or no apt: the suites that need them skip): ${missing[*]}"
    fi
fi

# "de_DE.UTF-8 UTF-8" is listed by locale -a as de_DE.utf8, "de_DE
# ISO-8859-1" as de_DE.
generated() {
    local name=${1%% *} set=${1#* }
    case $set in UTF-8) name=${name%.UTF-8}.utf8 ;; esac
    locale -a 2>/dev/null | grep -qx "$name"
}
wanted=()
for l in "${locales[@]}"; do generated "$l" || wanted+=("$l"); done
if [ ${#wanted[@]} -gt 0 ]; then
    names=$(printf '%s\n' "${wanted[@]}" | cut -d' ' -f1 | paste -sd' ')
    if [ -n "$can_install" ] && command -v locale-gen >/dev/null && [ -w /etc/locale.gen ]; then
        say "generating the locales $names"
        for l in "${wanted[@]}"; do
            if grep -qE "^# *${l//./\\.}\$" /etc/locale.gen; then
                sed -i -E "s/^# *(${l//./\\.})\$/\\1/" /etc/locale.gen
            elif ! grep -qx "$l" /etc/locale.gen; then
                echo "$l" >>/etc/locale.gen
            fi
        done
        locale-gen >/dev/null || say "locale-gen failed; the locale tests will skip"
    else
        say "locales not generated (the tests that need them skip): $names"
    fi
fi

# The virtual machine test bed prepares itself (its kernel and userland).
if [ -f tests/vm/prepare.sh ]; then
    bash tests/vm/prepare.sh || say "the virtual machine test bed could not be prepared; its suite will skip"
fi
# And the Debian tree with systemd that the package's units are tried in.
if [ -f tests/vm/systemd/prepare.sh ]; then
    bash tests/vm/systemd/prepare.sh || say "the Debian tree with systemd could not be made; the units' guest test will skip"
fi
exit 0
