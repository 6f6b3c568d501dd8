#!/usr/bin/env bash
# The main job on this machine: an emulated smart scale on loopback, and the x86-64
# library loaded by the host program as 1C loads it, set up for that scale and asked to
# describe itself and test the scale. Everything stays under a temporary root folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./scripts/install-deps.sh

build=build/x64
mkdir -p build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target k7_addin k7_host_program scale-emulator >/dev/null

work=$(mktemp -d)
emulator_pid=
cleanup() {
    [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export K7DRIVER_ROOT=$work/root XDG_CONFIG_HOME=$work/config

"$build/tools/scale-emulator/scale-emulator" --model smart --listen 127.0.0.1:0 >"$work/emulator.log" 2>&1 &
emulator_pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/^Listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/emulator.log")
    [ -n "$port" ] && break
    kill -0 "$emulator_pid" 2>/dev/null || { cat "$work/emulator.log"; exit 1; }
    sleep 0.1
done
[ -n "$port" ] || { echo "the emulator did not start" >&2; exit 1; }
echo "== emulated smart scale on 127.0.0.1:$port"

library=$build/addin/$(basename "$(ls "$build"/addin/K7Sensor1CDriverNative*.so)")
echo "== host program with $library"
"$build/tools/host/host" --lib "$library" \
    set ScaleModel=i:0 set ScaleIP=127.0.0.1 set ScalePort=i:"$port" \
    call GetVersion call GetInterfaceRevision call GetDescription --params=1 \
    call DeviceTest call Open

echo "== what the scale received"
cat "$work/emulator.log"
echo "== component log (errors and results)"
grep -v "\[DEBUG\]" "$K7DRIVER_ROOT/Log/K7Sensor1CDriverNative.log"
