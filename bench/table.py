#!/usr/bin/env python3
"""Runs the benchmarks and prints one table. Usage: table.py BUILD_DIR [--smoke]"""
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
smoke = "--smoke" in sys.argv
sizes = [10000] if smoke else [10000, 100000, 1000000]
bench = os.path.join(build, "bench")

# The sharp s line at its three lengths in bytes, whatever the log sizes.
args = [os.path.join(bench, "bench_conversion"), "--benchmark_format=json",
        "--benchmark_filter=/(%s)$|SharpS" % "|".join(map(str, sizes))]
if smoke:
    args.append("--benchmark_min_time=0.01")
results = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
ms = {}
for b in results["benchmarks"]:
    name, size = b["name"].split("/")
    ms[(name[3:], int(size))] = b["real_time"]  # milliseconds

print(f"{'QSO lines':>10} {'read':>9} {'complete':>9} {'writeLog':>9} {'whole':>9} "
      f"{'floor':>9} {'whole/floor':>12} {'us/QSO line':>12}")
for n in sizes:
    whole, floor = ms[("wholeConversion", n)], ms[("floor", n)]
    print(f"{n:>10} {ms[('readExportFile', n)]:>9.2f} {ms[('completeHeader', n)]:>9.3f} "
          f"{ms[('writeLog', n)]:>9.2f} {whole:>9.2f} {floor:>9.2f} {whole / floor:>12.2f} "
          f"{whole * 1000 / n:>12.3f}")
print("(times in ms, wall clock, per run)")
print("every QSO line beyond ASCII:")
for n in sizes:
    whole, floor = ms[("wholeConversionBeyondAscii", n)], ms[("floorBeyondAscii", n)]
    print(f"{n:>10} {'':>9} {'':>9} {'':>9} {whole:>9.2f} {floor:>9.2f} {whole / floor:>12.2f} "
          f"{whole * 1000 / n:>12.3f}")
sharp = [(size, t) for (name, size), t in sorted(ms.items()) if name == "readExportFileSharpSLine"]
print("Load of one line of sharp s: " +
      ", ".join(f"{size / 1e6:.1f} MB {t:.1f} ms" for size, t in sharp))

# The figures asked for, measured side by side in one process, alternating runs.
rounds = 1 if smoke else 11
large, small = (sizes[0], 1000) if smoke else (sizes[-1], sizes[0])
out = subprocess.run([os.path.join(bench, "bench_ratios"), str(rounds), str(large), str(small)],
                     check=True, capture_output=True, text=True).stdout
runs = [json.loads(line) for line in out.splitlines()]
def spread(key):
    values = [r[key] for r in runs]
    return f"median {statistics.median(values):.2f}x (min {min(values):.2f}x, max {max(values):.2f}x)"
print(f"over {rounds} alternating rounds in one process:")
print(f"  whole conversion / floor at {large} QSO lines: {spread('whole_over_floor')}")
print(f"  time per QSO line at {large} vs {small}: {spread('per_line_large_over_small')}")
print(f"  the same conversion / floor, every QSO line beyond ASCII: "
      f"{spread('beyond_ascii_whole_over_floor')}")
# The conversion's own work: its user CPU time beyond the floor's in the same round
# (every thread's), and its wall time beyond the floor's, which work on a second
# thread alongside the reads and writes no longer adds to.
for label, prefix, size in (("ASCII", "", "export_bytes"),
                            ("every QSO line beyond ASCII", "beyond_ascii_", "beyond_ascii_export_bytes")):
    own_wall = [r[prefix + "whole_ms"] - r[prefix + "floor_ms"] for r in runs]
    print(f"  own wall time beyond the floor's, {label}: median {statistics.median(own_wall):.1f} ms "
          f"(min {min(own_wall):.1f}, max {max(own_wall):.1f})")
    own = [r[prefix + "whole_user_ms"] - r[prefix + "floor_user_ms"] for r in runs]
    floor_user = statistics.median(r[prefix + "floor_user_ms"] for r in runs)
    mib = runs[0][size] / 2**20
    # Too short a run to be told from the floor gives no throughput.
    median_own = statistics.median(own)
    rate = f"{runs[0][size] / (median_own / 1e3) / 1e9:.2f} GB/s" if median_own > 0 else "no throughput"
    print(f"  own user CPU beyond the floor's, {label} ({mib:.1f} MiB): median "
          f"{median_own:.1f} ms (min {min(own):.1f}, max {max(own):.1f}; "
          f"floor's own {floor_user:.1f} ms), {rate}")

with tempfile.TemporaryDirectory() as tmp:
    export = os.path.join(tmp, "export.log")
    peak = os.path.join(bench, "bench_peak_rss")
    subprocess.run([peak, "write", str(sizes[-1]), export], check=True)
    m = json.loads(subprocess.run([peak, "convert", export, os.path.join(tmp, "out.log")],
                                  check=True, capture_output=True, text=True).stdout)
    print(f"  peak resident memory / export size at {sizes[-1]} QSO lines: "
          f"{m['peak_rss_bytes'] / m['file_bytes']:.2f}x "
          f"({m['peak_rss_bytes'] / 2**20:.1f} MiB for a {m['file_bytes'] / 2**20:.1f} MiB export)")

env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
start = os.path.join(bench, "bench_window_start")
runs = 3 if smoke else 25
# Wall and user CPU time of each start, medians: on a shared machine the wall
# time moves with the load, the CPU time much less. The two kinds take turns,
# so that a change of the load in the middle of the runs weighs on both alike;
# one start of each, untimed, first reads the program and the fonts from disk.
def started(kinds):
    times = {kind: [] for kind in kinds}
    cpu = {kind: [] for kind in kinds}
    for kind in kinds:
        subprocess.run([start, kind], check=True, env=env, stderr=subprocess.DEVNULL)
    for _ in range(runs):
        for kind in kinds:
            before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
            t = time.perf_counter()
            subprocess.run([start, kind], check=True, env=env, stderr=subprocess.DEVNULL)
            times[kind].append((time.perf_counter() - t) * 1000)
            cpu[kind].append((resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before) * 1000)
    return [(statistics.median(times[kind]), statistics.median(cpu[kind])) for kind in kinds]
(converter, converter_cpu), (empty, empty_cpu) = started(["converter", "empty"])
print(f"window start to first paint (offscreen, median of {runs}): converter {converter:.1f} ms, "
      f"empty QWidget {empty:.1f} ms, {converter / empty:.2f}x; user CPU {converter_cpu:.1f} ms "
      f"and {empty_cpu:.1f} ms, {converter_cpu / empty_cpu:.2f}x")
print(f"load average: {os.getloadavg()[0]:.1f}")
print(f"cores: {os.cpu_count()}")
