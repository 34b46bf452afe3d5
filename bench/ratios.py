#!/usr/bin/env python3
"""Turns a benchmark run (Google Benchmark's JSON output) into the table of
ratios: each job's speed relative to its limit and to its peer.

A ratio is the other contender's time over this library's time, so 1.0 means
as fast and 2.0 twice as fast. Each contender's time is the median of its
repetitions (or the minimum, with --stat min).

    ratios.py RESULTS.json [--stat median|min] [--demo DEMO.json] [--check] [--smoke]

With --check the exit status is 1 when a target is missed; with --smoke it is
1 when a benchmark failed (an error, or bytes that differ from the expected);
a contender whose unit is not in the build is left out, not failed.
"""
import argparse
import json
import statistics
import sys

# job: (what is decoded or read, the limit, the peer, target vs limit, target vs peer)
JOBS = [
    ("jpeg_baseline", "JPEG q90 baseline", "libjpeg-turbo scanlines to RGB", "stb_image", 0.95, None),
    ("jpeg_progressive", "JPEG q90 progressive", "libjpeg-turbo scanlines to RGB", "stb_image", 0.95, None),
    ("png_rgb", "PNG RGB", "libpng row by row", "stb_image", 0.95, 1.4),
    ("png_rgba", "PNG RGBA", "libpng row by row", "stb_image", 0.95, 1.4),
    ("bmp24", "BMP 24-bit", "memcpy of the texels", "stb_image", None, 3.0),
    ("bmp_rle8", "BMP RLE8", "memcpy of the texels", None, None, None),
    ("tga32_rle", "TGA 32-bit RLE", "memcpy of the texels", "stb_image", None, 3.0),
    ("dds_dxt1_mips", "DDS DXT1 with mips", "memcpy of the payload", None, 0.8, None),
    ("load_resource", "a large file through loadResource", "read() into a fresh block", None, 0.9, None),
    ("zip_deflated", "a deflated ZIP entry through the ZIP source", "zlib one-call inflate", "libzip", 0.9, 1.1),
    ("normal_map", "normal map from a height map", "the plain float formula", None, 1.0, None),
]


def load_times(path, stat):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    errors = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        name = b.get("run_name", b["name"])
        if name.endswith("/real_time"):
            name = name[: -len("/real_time")]
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        runs.setdefault(name, []).append(b["real_time"] * scale)
    pick = min if stat == "min" else statistics.median
    return {name: pick(times) for name, times in runs.items()}, errors, data.get("context", {})


def fmt_ms(t):
    if t is None:
        return "-"
    return f"{t:.2f}" if t < 100 else f"{t:.0f}"


def fmt_ratio(r, target):
    if r is None:
        return "-"
    text = f"{r:.2f}x"
    if target is not None:
        text += f" (>= {target:g}x {'ok' if r >= target else 'MISSED'})"
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--stat", choices=["median", "min"], default="median")
    parser.add_argument("--demo", help="the demo's measuring run (JSON from bench/demo_speed.py)")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()

    times, errors, context = load_times(args.results, args.stat)
    if args.smoke:
        # Small inputs say nothing of speed: only whether everything ran.
        failures = {k: v for k, v in errors.items() if not v.startswith("not built:")}
        for name, message in sorted(failures.items()):
            print(f"{name} failed: {message}")
        print(f"benchmark smoke run: {len(times)} ran, {len(failures)} failed")
        return 1 if failures or not times else 0
    missed = []
    side = context.get("picture_side", "?")
    print(f"Inputs: {side} x {side} pictures and height map, a ZIP entry of {context.get('zip_entry_mib', '?')} MiB.")
    print(f"Times are the {args.stat} wall-clock milliseconds of one run; a ratio is the other's time over ours.")
    print()
    print("| job | limit | peer | ours ms | limit ms | peer ms | vs limit | vs peer |")
    print("|---|---|---|---|---|---|---|---|")
    for job, what, limit, peer, limit_target, peer_target in JOBS:
        ours = times.get(job + "/dusk")
        lim = times.get(job + "/limit")
        peer_t = times.get(job + "/peer")
        if ours is None and lim is None and peer_t is None and not any(k.startswith(job + "/") for k in errors):
            continue
        vs_limit = lim / ours if ours and lim else None
        vs_peer = peer_t / ours if ours and peer_t else None
        for ratio, target in ((vs_limit, limit_target), (vs_peer, peer_target)):
            if target is not None and (ratio is None or ratio < target):
                missed.append(job)
        peer_cell = peer or "-"
        if peer and job + "/peer" in errors:
            peer_cell += " (error: " + errors[job + "/peer"] + ")"
        ours_cell = fmt_ms(ours) if ours is not None else "error: " + errors.get(job + "/dusk", "not run")
        print(f"| {what} | {limit} | {peer_cell} | {ours_cell} | {fmt_ms(lim)} | {fmt_ms(peer_t)} | "
              f"{fmt_ratio(vs_limit, limit_target)} | {fmt_ratio(vs_peer, peer_target)} |")

    if args.demo:
        with open(args.demo) as f:
            demo = json.load(f)
        print()
        print("| demo at 512 x 512 | frames per second (best round) | processor ms a frame | ratio |")
        print("|---|---|---|---|")
        on, off, bare = demo.get("fps_effect_on"), demo.get("fps_effect_off"), demo.get("fps_bare")
        r1 = on / off if on and off else None
        r2 = off / bare if off and bare else None

        def row(label, fps, cpu, ratio):
            fps_cell = f"{fps:.0f}" if fps else "-"
            cpu_cell = f"{cpu:.1f}" if cpu else "-"
            print(f"| {label} | {fps_cell} | {cpu_cell} | {ratio} |")

        row("effect on", on, demo.get("cpu_ms_per_frame_effect_on"), "on / off " + fmt_ratio(r1, 0.5))
        row("effect off", off, demo.get("cpu_ms_per_frame_effect_off"), "off / bare " + fmt_ratio(r2, 0.7))
        row("bare GLUT teapot", bare, demo.get("cpu_ms_per_frame_bare"), "")
        first = demo.get("first_frame_ms")
        print(f"| time to the first frame | {first:.0f} ms | | |" if first else "| time to the first frame | - | | |")
        for ratio, target in ((r1, 0.5), (r2, 0.7)):
            if ratio is None or ratio < target:
                missed.append("demo")

    if missed:
        print()
        print("Targets missed: " + ", ".join(sorted(set(missed))))
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
