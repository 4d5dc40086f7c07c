#!/usr/bin/env bash
# Runs the benchmarks (release build) and their peers, and prints the table of ratios: the
# median of several repetitions of each, with the spread (coefficient of variation) shown.
#   bench/run.sh [REPETITIONS]     default 7
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-7}
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target tessarine_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
out=$(mktemp /tmp/tessarine-bench.XXXXXX.json)
build/linux-release/bench/tessarine_bench --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null

python3 - "$out" "$reps" <<'PY'
import json, statistics, sys, timeit
data = json.load(open(sys.argv[1]))
reps = int(sys.argv[2])
agg = {}
for b in data["benchmarks"]:
    name, kind = b["run_name"], b.get("aggregate_name")
    agg.setdefault(name, {})[kind] = b

def med(name, field):
    return agg[name]["median"][field]
def cv(name, field):
    m = agg[name]["median"][field]; s = agg[name]["stddev"][field]
    return 100.0 * s / m if m else 0.0

# Python's bytes.fromhex on the same count of characters (5 million: 10 MB of UTF-16 text).
chars = 5_000_000
text = "0123456789abcdef" * (chars // 16)
times = [min(timeit.repeat(lambda: bytes.fromhex(text), number=1, repeat=3)) for _ in range(reps)]
py_ns_per_char = statistics.median(times) / chars * 1e9
py_cv = 100.0 * statistics.pstdev(times) / statistics.median(times)

hex_bps = med("BM_HexDecode", "bytes_per_second")
ours_ns_per_char = 1e9 / (hex_bps / 2)  # two input bytes a character
rows = [
    ("hex decode vs memcpy, 10 MB (speed ratio)", hex_bps / med("BM_MemcpyReference", "bytes_per_second"),
     ">= 0.8", f"{cv('BM_HexDecode','bytes_per_second'):.1f}% / {cv('BM_MemcpyReference','bytes_per_second'):.1f}%"),
    ("hex decode vs bytes.fromhex per char", py_ns_per_char / ours_ns_per_char, ">= 5",
     f"{cv('BM_HexDecode','bytes_per_second'):.1f}% / {py_cv:.1f}%"),
    ("cp1252 map vs iconv UTF-16LE->CP1252", med("BM_Cp1252Map/0", "bytes_per_second") /
     med("BM_IconvUtf16ToCp1252", "bytes_per_second"), ">= 10",
     f"{cv('BM_Cp1252Map/0','bytes_per_second'):.1f}% / {cv('BM_IconvUtf16ToCp1252','bytes_per_second'):.1f}%"),
    ("cp1252 map (euro every 64) vs iconv", med("BM_Cp1252Map/64", "bytes_per_second") /
     med("BM_IconvUtf16ToCp1252", "bytes_per_second"), ">= 10",
     f"{cv('BM_Cp1252Map/64','bytes_per_second'):.1f}% / {cv('BM_IconvUtf16ToCp1252','bytes_per_second'):.1f}%"),
    ("GetList 10k / 1k printers (time ratio)", med("BM_GetList/10000", "real_time") / med("BM_GetList/1000", "real_time"),
     "<= 11", f"{cv('BM_GetList/10000','real_time'):.1f}% / {cv('BM_GetList/1000','real_time'):.1f}%"),
]
print(f"medians of {reps} runs; spread = coefficient of variation (ours / peer)")
print(f"{'measure':44} {'ratio':>9} {'target':>8}  spread")
for name, ratio, target, spread in rows:
    op, limit = target.split()
    ok = ratio >= float(limit) if op == ">=" else ratio <= float(limit)
    print(f"{name:44} {ratio:9.2f} {target:>8}  {spread}  {'met' if ok else 'MISSED'}")
print()
print(f"absolute: memcpy {med('BM_MemcpyReference','bytes_per_second')/1e9:.2f} GB/s, hex decode {hex_bps/1e9:.2f} GB/s "
      f"({ours_ns_per_char:.3f} ns/char), bytes.fromhex {py_ns_per_char:.3f} ns/char, "
      f"cp1252 {med('BM_Cp1252Map/0','bytes_per_second')/1e9:.2f} GB/s, iconv {med('BM_IconvUtf16ToCp1252','bytes_per_second')/1e9:.3f} GB/s, "
      f"GetList 1k {med('BM_GetList/1000','real_time'):.0f} us, 10k {med('BM_GetList/10000','real_time'):.0f} us")
PY
