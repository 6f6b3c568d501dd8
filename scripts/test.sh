#!/usr/bin/env bash
# Builds and tests everything: the x86-64 build, the i386 build (its tests under
# qemu-i386) and an x86-64 build with AddressSanitizer and UndefinedBehaviorSanitizer,
# compiled with clang.
# Installs missing packages first. Build folders are kept, so a second run is quick.
#   K7_BUILDS="x64 i386 sanitize"  the builds to run (all three by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./scripts/install-deps.sh

jobs=$(nproc)
builds=${K7_BUILDS:-x64 i386 sanitize}

configure() {
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; return 1; }
}

status=0
mkdir -p build
for b in $builds; do
    dir=build/$b
    case $b in
        x64) configure "$dir" ;;
        i386) configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386-linux-gnu.cmake" ;;
        # The sanitizer build uses clang, the others gcc, so that both compilers keep accepting
        # the code. CMake reads CC and CXX only into a new cache: a folder left by a gcc
        # sanitizer build is started afresh.
        sanitize)
            if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$dir/CMakeCache.txt"; then
                rm -rf "$dir"
            fi
            CC=clang CXX=clang++ configure "$dir" -DK7_SANITIZE=ON ;;
        *) echo "unknown build $b" >&2; exit 2 ;;
    esac
    echo "== build $b"
    cmake --build "$dir" -j "$jobs"
    echo "== test $b"
    # LeakSanitizer needs ptrace, which some sandboxes deny; leaks are checked where it works.
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
exit $status
