#!/usr/bin/env bash
# Runs the benchmarks (release build) and their peers, and prints the table of ratios: the
# median of several repetitions of each, with the spread (coefficient of variation) shown.
#   bench/run.sh [REPETITIONS]     default 7 (1: a quick look, about half a minute once built)
# What it is doing goes to standard error as it goes, the table to standard output at the end.
# Exit codes: 0 the table is written, 1 a step failed, 2 wrong usage.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
esac
reps=${1:-7}
if ! [[ "$reps" =~ ^[0-9]+$ ]] || [ "$((10#$reps))" -eq 0 ] || [ $# -gt 1 ]; then
  echo "bench: usage: bench/run.sh [REPETITIONS], a whole number above 0 (see --help)" >&2
  exit 2
fi
reps=$((10#$reps))
cd "$(dirname "$0")/.."
progress() { echo "bench: $*" >&2; }
progress "building the linux-release preset"
cmake --preset linux-release >/dev/null
# The client and the module too: the table measures the client's memory.
cmake --build --preset linux-release --target tessarine_bench tessarine tessarine_module -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
work=$(mktemp -d /tmp/tessarine-bench.XXXXXX)
rig="$work/rig"
cleanup() { scripts/cups-rig.sh stop "$rig" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

# The private scheduler with one emulated printer P, for the raw jobs in process and with lp.
progress "starting a private scheduler with one emulated printer"
scripts/cups-rig.sh start "$rig" P >/dev/null
export CUPS_SERVER="$rig/cups.sock" TESSARINE_BENCH_PRINTER=P

# The benchmark program and Python's peer run on one processor of their own choosing (the last
# one that this run may use: under taskset or a container's processor set, one of those), so
# that the scheduler moving them between processors adds no noise to either side.
pin=()
if command -v taskset >/dev/null; then
  cpu=$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')
  pin=(taskset -c "$cpu")
  export TESSARINE_BENCH_CPU=$cpu
fi
progress "running the benchmarks, $reps repetition(s) of each (the longest step)"
"${pin[@]}" build/linux-release/bench/tessarine_bench --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null

# The command-line client printing 25 MB of bytes as 100 MB of hexadecimal text (50 million
# UTF-16 characters), in a registry store of its own: measured in the Python part below.
head -c 25000000 /dev/urandom >"$work/25m.bin"
cli=-
if [ -x build/linux-release/bin/tessarine ]; then
  export TESSARINE_REGISTRY="$work/registry.db"
  build/linux-release/bin/tessarine register "$PWD/build/linux-release/bin/libtessarine.so" >/dev/null
  cli=build/linux-release/bin/tessarine
fi
rm -f "$rig"/received/P/*.bin

python3 - "$work/bench.json" "$reps" "$work" "$cli" <<'PY'
import json, os, statistics, subprocess, sys, time, timeit
data = json.load(open(sys.argv[1]))
reps, work, cli = int(sys.argv[2]), sys.argv[3], sys.argv[4]
agg = {}
for b in data["benchmarks"]:
    name, kind = b["run_name"], b.get("aggregate_name")
    agg.setdefault(name, {})[kind] = b

# Waits until the printer has taken every job (the scheduler keeps at most 500 active ones).
def drain(limit=300):
    deadline = time.time() + limit
    while time.time() < deadline:
        if not subprocess.run(["lpstat", "-o", "P"], capture_output=True, text=True).stdout.strip():
            return
        time.sleep(0.2)

# lp -o raw of the same bytes: the whole command, median of the runs.
def lp_times(size, runs):
    drain()
    path = os.path.join(work, f"lp-{size}.bin")
    with open(path, "wb") as f:
        f.write(bytes((i * 131) & 0xFF for i in range(size)) if size < 1 << 20 else os.urandom(size))
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["lp", "-d", "P", "-o", "raw", path], check=True, stdout=subprocess.DEVNULL, timeout=120)
        times.append(time.perf_counter() - start)
    return times
print("bench: timing lp -o raw, then the client's memory and bytes.fromhex", file=sys.stderr, flush=True)
lp_small = lp_times(1024, 10 * reps)
lp_large = lp_times(50 << 20, reps)

# One repetition gives no aggregates: its one run stands for the median, with no spread.
def median_of(name):
    runs = agg[name]
    return runs["median"] if "median" in runs else runs[None]
def med(name, field):
    return median_of(name)[field]
def cv(name, field):
    m = med(name, field); s = agg[name]["stddev"][field] if "stddev" in agg[name] else 0.0
    return 100.0 * s / m if m else 0.0

# A command's peak memory, two ways, sampled from /proc until it ends: its peak resident set
# (VmHWM, what /usr/bin/time reports, the shared libraries' pages included) and its peak private
# memory (the anonymous pages: what the process allocated). Both in KiB.
def peak_memory(command):
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    resident = anonymous = 0
    while True:
        try:
            with open(f"/proc/{process.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        resident = max(resident, int(line.split()[1]))
            with open(f"/proc/{process.pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Anonymous:"):
                        anonymous = max(anonymous, int(line.split()[1]))
        except (OSError, ValueError, IndexError):
            pass
        if process.poll() is not None:
            if process.returncode != 0:
                sys.exit(f"{' '.join(command)} failed")
            return resident, anonymous
        time.sleep(0.001)

if cli != "-":
    cli_peak, cli_anonymous = peak_memory([cli, "print", "P", os.path.join(work, "25m.bin")])
    cli_idle, cli_idle_anonymous = peak_memory([cli, "list"])

if "TESSARINE_BENCH_CPU" in os.environ:
    os.sched_setaffinity(0, {int(os.environ["TESSARINE_BENCH_CPU"])})

# Python's bytes.fromhex on the same count of characters (5 million: 10 MB of UTF-16 text).
chars = 5_000_000
text = "0123456789abcdef" * (chars // 16)
times = [min(timeit.repeat(lambda: bytes.fromhex(text), number=1, repeat=3)) for _ in range(reps)]
py_ns_per_char = statistics.median(times) / chars * 1e9
py_cv = 100.0 * statistics.pstdev(times) / statistics.median(times)

# The same on 500,000 characters (1 MB of UTF-16 text, in the caches).
small = text[:500_000]
small_times = [min(timeit.repeat(lambda: bytes.fromhex(small), number=10, repeat=3)) / 10 for _ in range(reps)]
py_small_ns = statistics.median(small_times) / 500_000 * 1e9
py_small_cv = 100.0 * statistics.pstdev(small_times) / statistics.median(small_times)
cache_ns = 1e9 / (med("BM_HexDecodeInCache", "bytes_per_second") / 2)

hex_bps = med("BM_HexDecode", "bytes_per_second")
ours_ns_per_char = 1e9 / (hex_bps / 2)  # two input bytes a character
rows = [
    ("hex decode vs memcpy, 10 MB (speed ratio)", hex_bps / med("BM_MemcpyReference", "bytes_per_second"),
     ">= 0.8", f"{cv('BM_HexDecode','bytes_per_second'):.1f}% / {cv('BM_MemcpyReference','bytes_per_second'):.1f}%"),
    ("hex decode vs bytes.fromhex per char", py_ns_per_char / ours_ns_per_char, ">= 5",
     f"{cv('BM_HexDecode','bytes_per_second'):.1f}% / {py_cv:.1f}%"),
    ("  the same on 1 MB (in cache)", py_small_ns / cache_ns, ">= 5",
     f"{cv('BM_HexDecodeInCache','bytes_per_second'):.1f}% / {py_small_cv:.1f}%"),
    ("cp1252 map vs iconv UTF-16LE->CP1252", med("BM_Cp1252Map/0", "bytes_per_second") /
     med("BM_IconvUtf16ToCp1252", "bytes_per_second"), ">= 10",
     f"{cv('BM_Cp1252Map/0','bytes_per_second'):.1f}% / {cv('BM_IconvUtf16ToCp1252','bytes_per_second'):.1f}%"),
    ("cp1252 map (euro every 64) vs iconv", med("BM_Cp1252Map/64", "bytes_per_second") /
     med("BM_IconvUtf16ToCp1252", "bytes_per_second"), ">= 10",
     f"{cv('BM_Cp1252Map/64','bytes_per_second'):.1f}% / {cv('BM_IconvUtf16ToCp1252','bytes_per_second'):.1f}%"),
    ("raw job 1 KB: in process / lp -o raw (time)", med("BM_RawJobInProcess/1024/iterations:20/real_time", "real_time") / 1e3 /
     statistics.median(lp_small), "<= 0.5",
     f"{cv('BM_RawJobInProcess/1024/iterations:20/real_time','real_time'):.1f}% / {100*statistics.pstdev(lp_small)/statistics.median(lp_small):.1f}%"),
    ("raw job 50 MB: in process / lp -o raw (time)", med("BM_RawJobInProcess/52428800/iterations:2/real_time", "real_time") / 1e3 /
     statistics.median(lp_large), "<= 1",
     f"{cv('BM_RawJobInProcess/52428800/iterations:2/real_time','real_time'):.1f}% / {100*statistics.pstdev(lp_large)/statistics.median(lp_large):.1f}%"),
    ("GetList 10k / 1k printers (time ratio)", med("BM_GetList/10000", "real_time") / med("BM_GetList/1000", "real_time"),
     "<= 11", f"{cv('BM_GetList/10000','real_time'):.1f}% / {cv('BM_GetList/1000','real_time'):.1f}%"),
]
print(f"medians of {reps} runs; spread = coefficient of variation (ours / peer)")
print(f"{'measure':44} {'ratio':>9} {'target':>8}  spread")
for name, ratio, target, spread in rows:
    op, limit = target.split()
    ok = ratio >= float(limit) if op == ">=" else ratio <= float(limit)
    print(f"{name:44} {ratio:9.2f} {target:>8}  {spread}  {'met' if ok else 'MISSED'}")
if cli != "-":
    budget = (100_000_000 + 25_000_000) / 1024 + 5 * 1024  # KiB: input + output + 5 MiB
    for what, peak, idle in (("peak RSS", cli_peak, cli_idle), ("peak private", cli_anonymous, cli_idle_anonymous)):
        print(f"{'CLI print, 100 MB hex text: ' + what + ' / budget':44} {peak / budget:9.2f} {'<= 1':>8}  "
              f"peak {peak/1024:.1f} MiB, budget {budget/1024:.1f} MiB, idle client {idle/1024:.1f} MiB  "
              f"{'met' if peak <= budget else 'MISSED'}")
print()
print(f"raw job medians: in process 1 KB {med('BM_RawJobInProcess/1024/iterations:20/real_time','real_time'):.2f} ms, "
      f"lp 1 KB {1e3*statistics.median(lp_small):.2f} ms; in process 50 MB "
      f"{med('BM_RawJobInProcess/52428800/iterations:2/real_time','real_time'):.0f} ms, lp 50 MB {1e3*statistics.median(lp_large):.0f} ms")
floor_runs = agg.get("BM_HexDecodeTrafficFloor", {})
if "median" in floor_runs or (None in floor_runs and not floor_runs[None].get("error_occurred")):  # skipped without AVX2
    floor_bps = med("BM_HexDecodeTrafficFloor", "bytes_per_second")
    print(f"hex decode, 10 MB: {hex_bps / floor_bps:.2f}x the speed of its own memory traffic with no decoding "
          f"(10 MB read, 2.5 MB written: {floor_bps/1e9:.2f} GB/s of text, {1e9 / (floor_bps / 2):.3f} ns/char, "
          f"{py_ns_per_char / (1e9 / (floor_bps / 2)):.2f}x bytes.fromhex)")
print(f"absolute: memcpy {med('BM_MemcpyReference','bytes_per_second')/1e9:.2f} GB/s, hex decode {hex_bps/1e9:.2f} GB/s "
      f"({ours_ns_per_char:.3f} ns/char), bytes.fromhex {py_ns_per_char:.3f} ns/char, "
      f"cp1252 {med('BM_Cp1252Map/0','bytes_per_second')/1e9:.2f} GB/s, iconv {med('BM_IconvUtf16ToCp1252','bytes_per_second')/1e9:.3f} GB/s, "
      f"GetList 1k {med('BM_GetList/1000','real_time'):.0f} us, 10k {med('BM_GetList/10000','real_time'):.0f} us")
PY
