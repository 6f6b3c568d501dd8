#!/usr/bin/env bash
# The main job on this machine: an emulated scale on loopback, and the x86-64 library
# loaded by the host program as 1C loads it, set up for that scale, asked to test it, then
# a session that uploads a sample catalogue of about 1,000 goods in batches of 200 as 1C
# does. Shows what the scale received and the component's result lines.
#   scripts/demo.sh [--model smart|ls|lsm3]
# smart (the default) is the smart self-service scale on a free port of 127.0.0.1; ls is
# the LS215 on its fixed port 5001 of 127.0.0.3; lsm3 the LS215 M3 on its fixed port 5002
# of 127.0.0.2.
# Everything stays under a temporary folder, removed at the end unless a step failed or
# K7_DEMO_KEEP=1 is set. Exit code 0 only when every step succeeded and the scale's summary
# counts as many goods, descriptions, groups and labels as the catalogue has.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

model=smart
while [ $# -gt 0 ]; do
    case $1 in
        --model) model=${2:-}; shift 2 || { echo "--model needs a value" >&2; exit 2; } ;;
        --model=*) model=${1#--model=}; shift ;;
        *) echo "usage: $0 [--model smart|ls|lsm3]" >&2; exit 2 ;;
    esac
done
case $model in
    smart) listen=127.0.0.1:0 ;;
    ls) listen=127.0.0.3:5001 ;;
    lsm3) listen=127.0.0.2:5002 ;;
    *) echo "unknown model $model: smart, ls or lsm3" >&2; exit 2 ;;
esac

./scripts/install-deps.sh

build=$root/build/x64
mkdir -p build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target k7_addin k7_host_program scale-emulator >/dev/null

work=$(mktemp -d)
emulator_pid=
keep=${K7_DEMO_KEEP:-0}
cleanup() {
    local status=$?
    if [ -n "$emulator_pid" ]; then
        kill -KILL "$emulator_pid" 2>/dev/null || true
        wait "$emulator_pid" 2>/dev/null || true
    fi
    if [ "$status" -ne 0 ] || [ "$keep" = 1 ]; then
        echo "== the full logs are kept in $work" >&2
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
export K7DRIVER_ROOT=$work/root XDG_CONFIG_HOME=$work/config

# The log exists before the emulator runs: the background job opens it only once it is
# under way, and the wait below must not read a file that is not there yet.
: >"$work/emulator.log"
"$build/tools/scale-emulator/scale-emulator" --model "$model" --listen "$listen" >>"$work/emulator.log" 2>&1 &
emulator_pid=$!
address=${listen%:*}
# The emulator prints its listening line once it serves; on a loaded machine that may take
# a while, but not for ever.
listen_wait_s=30
deadline=$((SECONDS + listen_wait_s))
port=
while [ "$SECONDS" -le "$deadline" ]; do
    port=$(sed -n "s/^Listening on ${address//./\\.}:\([0-9]*\)\$/\1/p" "$work/emulator.log")
    [ -n "$port" ] && break
    if ! kill -0 "$emulator_pid" 2>/dev/null; then
        emulator_status=0
        wait "$emulator_pid" || emulator_status=$?
        emulator_pid=
        cat "$work/emulator.log" >&2
        echo "== FAILED: the emulator ended (exit $emulator_status) before it listened on $listen" >&2
        exit 1
    fi
    sleep 0.1
done
if [ -z "$port" ]; then
    cat "$work/emulator.log" >&2
    echo "== FAILED: the emulator did not say it listens on $listen within ${listen_wait_s}s" >&2
    exit 1
fi
echo "== emulated $model scale on $address:$port"

catalogue=$work/catalogue
python3 scripts/sample-catalogue.py "$catalogue" --goods 1000

library=$build/addin/$(basename "$(ls "$build"/addin/K7Sensor1CDriverNative*.so)")
echo "== host program with $library"
# In the work folder: the smart-scale driver looks for its own INI file under the
# working directory.
if [ "$model" = smart ]; then
    scale_settings=(set ScaleModel=i:0 set ScaleIP="$address" set ScalePort=i:"$port"
        set EnableLinkGoodsAndGroupsFile=b:true set LinkGoodsAndGroupsFile="$catalogue/goods-groups.txt"
        set DefaultLabelFormat="$catalogue/label.fmt" set DefaultLabelMap="$catalogue/label.bmp")
elif [ "$model" = ls ]; then
    # The LS215 is always reached on port 5001; its label is one template file.
    scale_settings=(set ScaleModel=i:1 set ScaleIP="$address" set DefaultLabel=i:1
        set DefaultLabelFormat="$catalogue/label-ls215.lbl")
else
    # The M3 is always reached on port 5002; its label files end at 50,000 bytes.
    scale_settings=(set ScaleModel=i:2 set ScaleIP="$address"
        set DefaultLabelFormat="$catalogue/label.fmt" set DefaultLabelMap="$catalogue/label-small.bmp")
fi
host_status=0
(cd "$work" && "$build/tools/host/host" --lib "$library" --strict \
    "${scale_settings[@]}" set EnableDebug=b:false \
    call GetVersion call DeviceTest call Open \
    upload-goods "$catalogue/goods.xml" --batch=200 \
    call Close session) >"$work/host.log" 2>&1 || host_status=$?
grep -v '^{"event":"set"' "$work/host.log" || true

# The emulator ends on SIGTERM with its summary; its own exit status tells whether it
# ended cleanly.
kill -TERM "$emulator_pid" 2>/dev/null || true
for _ in $(seq 100); do
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.1
done
emulator_status=0
wait "$emulator_pid" || emulator_status=$?
emulator_pid=

echo "== what the scale received"
summary=$(sed -n '/^Summary:$/,$p' "$work/emulator.log")
printf '%s\n' "$summary"
# The number on the summary line "  WHAT: N" or "  WHAT: N (...)"; empty when there is none.
summary_count() {
    sed -n "s/^  $1: \([0-9][0-9]*\)\( .*\)\{0,1\}\$/\1/p" <<<"$summary" | head -n 1
}
violations=$(summary_count violations)

# What the scale must hold after the upload, counted from the catalogue files themselves
# with Python's XML parser rather than with the host program that sent them: every goods
# item, the descriptions of those that have one, the groups of the link file and the one
# label template.
counts=$(python3 - "$catalogue" <<'PYTHON'
import sys
import xml.etree.ElementTree as ElementTree

folder = sys.argv[1]
records = ElementTree.parse(folder + "/goods.xml").getroot().findall("Record")
described = sum(1 for record in records if record.get("Description"))
with open(folder + "/goods-groups.txt", encoding="utf-8") as links:
    groups = {line.split(";")[1] for line in links if line.strip() and not line.startswith("#")}
print(len(records), described, len(groups))
PYTHON
)
read -r catalogue_goods catalogue_described catalogue_groups <<<"$counts"
case $model in
    smart) expected=("goods=$catalogue_goods" "groups=$catalogue_groups" "labels=1") ;;
    ls) expected=("PLUs=$catalogue_goods" "messages=$catalogue_described" "labels=1") ;;
    # Note 4 holds the names, note 1 the descriptions.
    lsm3) expected=("PLUs=$catalogue_goods" "note 4=$catalogue_goods" "note 1=$catalogue_described" "labels=1") ;;
esac

echo "== component log (results)"
grep -v "\[DEBUG\]" "$K7DRIVER_ROOT/Log/K7Sensor1CDriverNative.log" \
    | grep -E "Total|Upload|upload|Scale open|Close scale|Error|error|Success scale test|Label" || true

failed=()
[ "$host_status" -eq 0 ] || failed+=("host program (exit $host_status)")
[ "$emulator_status" -eq 0 ] || failed+=("emulator (exit $emulator_status)")
[ "${violations:-x}" = 0 ] || failed+=("requests that break the wire format: ${violations:-no summary}")
held=()
for pair in "${expected[@]}"; do
    what=${pair%=*}
    want=${pair##*=}
    got=$(summary_count "$what")
    if [ "$got" = "$want" ]; then
        held+=("$what $got")
    else
        failed+=("the scale holds ${what} ${got:-(not in its summary)}, the catalogue has $want")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    printf '== FAILED: %s\n' "${failed[@]}" >&2
    exit 1
fi
joined=$(printf ', %s' "${held[@]}")
echo "== every step succeeded; the scale holds what the catalogue has: ${joined#, }"
