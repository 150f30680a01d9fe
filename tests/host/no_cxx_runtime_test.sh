#!/usr/bin/env bash
# The programs link no C++ library, statically or shared: no libstdc++ among
# the libraries they need, and none of its symbols (operator new and delete,
# the exception runtime, std::) referenced or linked in. Only the C library's
# __cxa_atexit and __cxa_finalize, which every C program may use, remain.
#   no_cxx_runtime_test.sh PROGRAM...
set -u
command -v readelf >/dev/null && command -v nm >/dev/null || { echo "SKIPPED: readelf and nm (binutils)"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for program in "$@"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    case " $needed" in
        *" libstdc++"* | *" libgcc_s"*) fail "$program needs $needed" ;;
    esac
    symbols=$(nm "$program" 2>/dev/null; nm -D "$program" 2>/dev/null)
    cxx=$(printf '%s\n' "$symbols" | awk '{ print $NF }' |
        grep -E '^(_Zn[wa]|_Zd[la]|_ZSt|_ZNSt|_ZNKSt|_ZTVN10__cxxabiv|__cxa_|__gxx_personality|_Unwind_Resume|_ZN9__gnu_cxx)' |
        grep -vE '^__cxa_(atexit|finalize)(@|$)' | sort -u | head -n 5)
    [ -z "$cxx" ] || fail "$program refers to the C++ library: $(echo $cxx)"
done
[ "$failures" -eq 0 ] || exit 1
echo "no C++ library in: $*"
