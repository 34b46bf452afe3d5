#!/usr/bin/env python3
"""Turns a benchmark run (Google Benchmark's JSON output) into the table of
ratios: each job's speed at each size relative to its limit and to its peer.

A ratio is the other contender's time over this library's time, so 1.0 means
as fast and 2.0 twice as fast. The run interleaves its repetitions: the k-th
repetition of every benchmark runs in the same pass, so each pass gives one
ratio, and a ratio is shown as the median of the passes with their range.
Times are the median of the repetitions with their range, in milliseconds.

    ratios.py RESULTS.json [--demo DEMO.json] [--check] [--smoke]

With --check the exit status is 1 when a floor is missed; with --smoke it is
1 when a benchmark failed (an error, or bytes that differ from the reference);
a contender whose unit is not in the build is left out, not failed.
"""
import argparse
import json
import re
import statistics
import sys

# job: what is decoded or read, the limit, the peer, and the floors: (limit,
# touched limit, peer) ratios this library must reach; None is no floor (the
# jobs without one are held to where they stand, read from the table). The
# limits write into a block obtained as the library obtains its own; the
# touched limit writes into one block made and written before the timing.
JOBS = [
    ("jpeg_shipped", "JPEG photograph as shipped (2560 x 1600)", "TurboJPEG to RGB", "stb_image", (None, None, None)),
    ("jpeg_baseline", "JPEG q90 baseline", "TurboJPEG to RGB", "stb_image", (None, None, None)),
    ("jpeg_progressive", "JPEG q90 progressive", "TurboJPEG to RGB", "stb_image", (None, None, None)),
    ("png_shipped_rgb", "PNG RGB render as shipped (Altai, 5120 x 2880; rows Paeth 52 %, Average 25 %, Sub 20 %)",
     "libpng row by row", "stb_image", (1.0, None, None)),
    ("png_shipped_rgba", "PNG RGBA render as shipped (Patak, 5120 x 2880; rows Paeth 87 %)", "libpng row by row",
     "stb_image", (1.2, None, None)),
    ("png_paeth_rgb", "PNG RGB render as shipped (MilkyWay, 5120 x 2880; rows Paeth 73 %, Up 27 %)",
     "libpng row by row", "stb_image", (1.2, None, None)),
    ("png_paeth_rgba", "PNG RGBA render as shipped (Elarun, 2560 x 1600; rows Paeth 93 %)", "libpng row by row",
     "stb_image", (1.2, None, None)),
    ("png_sub_rgb", "PNG RGB render as shipped (Kokkini, 3840 x 2160; rows Sub 45 %, Paeth 37 %)",
     "libpng row by row", "stb_image", (1.0, None, None)),
    ("png_average_rgb", "PNG RGB render as shipped (Canopee, 3840 x 2160; rows Average 76 %)", "libpng row by row",
     "stb_image", (1.0, None, None)),
    ("png_up_rgba", "PNG RGBA render as shipped (Kay, 5120 x 2880; rows Up 80 %)", "libpng row by row", "stb_image",
     (1.0, None, None)),
    ("png_rgb", "PNG RGB", "libpng row by row", "stb_image", (1.0, None, None)),
    ("png_rgba", "PNG RGBA", "libpng row by row", "stb_image", (1.0, None, None)),
    ("bmp24", "BMP 24-bit", "memcpy of the texels", "stb_image", (0.7, None, None)),
    ("bmp32", "BMP 32-bit", "memcpy of the texels", "stb_image", (0.7, None, None)),
    ("bmp_rle8", "BMP RLE8 (3-3-2 palette)", "memcpy of the texels", None, (None, None, None)),
    ("tga32_rle", "TGA 32-bit RLE", "memcpy of the texels", "stb_image", (0.5, None, None)),
    ("dds_dxt1_mips", "DDS DXT1 with mips", "memcpy of the payload into a block of the loader's size", None,
     (None, None, None)),
    ("load_resource", "the largest BMP file through loadResource", "read() into a block", None, (0.95, None, None)),
    ("zip_deflated", "a deflated ZIP entry (MiB) through the ZIP source", "zlib one-call inflate", "libzip",
     (None, None, None)),
    ("normal_map", "normal map from the largest picture's luma", "the plain float formula", None, (None, None, None)),
    ("fresh_block", "a fresh block (MiB) written once, allocateBlock", None, "plain malloc", (None, None, None)),
]
# A fresh 1024 x 1024 JPEG texture against TurboJPEG into a touched block.
TOUCHED_FLOORS = {("jpeg_baseline", 1024): 0.9}
PEER_NAMES = {"fresh_block": "malloc"}


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs, errors, labels, faults, resident = {}, {}, {}, {}, {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        name = b.get("run_name", b["name"])
        if name.endswith("/real_time"):
            name = name[: -len("/real_time")]
        # Rows run a fixed number of times are named with it: JOB/SIZE/WHO/iterations:N.
        name = re.sub(r"/iterations:\d+$", "", name)
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        runs.setdefault(name, {})[b.get("repetition_index", len(runs.get(name, {})))] = b["real_time"] * scale
        if "faults" in b:
            faults.setdefault(name, []).append(b["faults"])
        if "resident_mib" in b:
            resident.setdefault(name, []).append(b["resident_mib"])
        if b.get("label"):
            labels[name] = b["label"]
    return runs, errors, labels, faults, resident, data.get("context", {})


def fmt_ms(t):
    return f"{t:.2f}" if t < 10 else f"{t:.1f}" if t < 100 else f"{t:.0f}"


def time_cell(times):
    if not times:
        return "-"
    v = list(times.values())
    if len(v) == 1:
        return fmt_ms(v[0])
    return f"{fmt_ms(statistics.median(v))} ({fmt_ms(min(v))}-{fmt_ms(max(v))})"


def fault_cell(values):
    """Page faults a pass: the median of the repetitions."""
    if not values:
        return "-"
    f = statistics.median(values)
    return f"{f:.0f}" if f >= 10 else f"{f:.1f}"


def pass_ratios(ours, other):
    """The other's time over ours, pass by pass."""
    if not ours or not other:
        return []
    return [other[k] / ours[k] for k in sorted(ours) if k in other and ours[k] > 0]


def ratio_cell(ratios, floor):
    if not ratios:
        return "-", None
    r = statistics.median(ratios)
    text = f"{r:.2f}x"
    if len(ratios) > 1:
        text += f" ({min(ratios):.2f}-{max(ratios):.2f})"
    met = None
    if floor is not None:
        met = r >= floor
        text += f" {'>=' if met else '<'} {floor:g}"
    return text, met


def job_sizes(runs, errors, job):
    sizes = set()
    for name in list(runs) + list(errors):
        parts = name.split("/")
        if len(parts) == 3 and parts[0] == job:
            sizes.add(int(parts[1]))
    return sorted(sizes)


# Reading a stored RAR entry (bench/RarBench.cpp), each way, as (job, who,
# what it is). rar_stored is named by the entry's size in KiB, rar_held by
# what the process holds beyond the bench's own, in MiB.
RAR_WAYS = [
    ("rar_stored", "dusk", "the library, its reader warm"),
    ("rar_stored", "fresh_reader", "the library, a fresh reader each read"),
    ("rar_stored", "kept_child", "a child forked once and kept"),
    ("rar_stored", "fork_per_read", "a child forked for each read"),
    ("rar_stored", "limit", "libarchive in this process"),
    ("rar_held", "fresh_reader", "the library, a fresh reader each read"),
    ("rar_held", "fork_per_read", "a child forked for each read"),
]


UNFILTER_JOBS = [("unfilter_sub", "Sub"), ("unfilter_up", "Up"), ("unfilter_average", "Average"),
                 ("unfilter_paeth", "Paeth")]
UNFILTER_PATHS = ["scalar", "sse2", "ssse3"]


def unfilter_table(runs, errors, build):
    """PNG row unfiltering alone, each filter through each path, in one build."""
    rows = [(job, name, size) for job, name in UNFILTER_JOBS for size in job_sizes(runs, errors, job)]
    if not rows:
        return
    print()
    print(f"PNG row unfiltering alone ({build}): 64 rows of the largest crop, every row with one filter; the "
          "ratio is the scalar path's time over each vector path's.")
    print()
    print("| filter | bytes a pixel | scalar ms | SSE2 ms | SSSE3 ms | SSE2 vs scalar | SSSE3 vs scalar |")
    print("|---|---|---|---|---|---|---|")
    for job, name, size in rows:
        key = f"{job}/{size}/"
        t = {who: runs.get(key + who) for who in UNFILTER_PATHS}
        r = [ratio_cell(pass_ratios(t[who], t["scalar"]), None)[0] for who in ("sse2", "ssse3")]
        print(f"| {name} | {size} | {time_cell(t['scalar'])} | {time_cell(t['sse2'])} | {time_cell(t['ssse3'])} | "
              f"{r[0]} | {r[1]} |")


def png_table(runs, errors, build):
    """The PNG rows of a run in another build, with their floors; the rows that miss one."""
    missed = []
    jobs = [j for j in JOBS if j[0].startswith("png_") and job_sizes(runs, errors, j[0])]
    if not jobs:
        return missed
    print()
    print(f"The PNG rows in {build}:")
    print()
    print("| job | size | ours ms | limit ms | vs limit | peer ms | vs peer |")
    print("|---|---|---|---|---|---|---|")
    for job, what, _, _, floors in jobs:
        for size in job_sizes(runs, errors, job):
            key = f"{job}/{size}/"
            ours, lim, peer_t = runs.get(key + "dusk"), runs.get(key + "limit"), runs.get(key + "peer")
            lim_text, met = ratio_cell(pass_ratios(ours, lim), floors[0])
            peer_text, _ = ratio_cell(pass_ratios(ours, peer_t), floors[2])
            if met is False or key + "dusk" in errors:
                missed.append(f"{job}/{size} ({build})")
            print(f"| {what} | {size} | {time_cell(ours) if ours else 'error'} | {time_cell(lim)} | {lim_text} | "
                  f"{time_cell(peer_t)} | {peer_text} |")
    return missed


def rar_table(runs, errors, resident):
    missed = []
    entry_kib = job_sizes(runs, errors, "rar_stored")
    held = job_sizes(runs, errors, "rar_held")
    if not entry_kib:
        return missed
    kib = entry_kib[0]
    warm = runs.get(f"rar_stored/{kib}/dusk")
    print()
    print(f"Reading a stored RAR entry of {kib} KiB whole (RarFileSystem::openFile, or the same request and reply "
          "without the library's pool), each way's bytes checked against the entry's:")
    print("- the library, its reader warm: the read now, the pool's reader program kept from the read before.")
    print("- a fresh reader each read: the pool's idle readers ended before every read (the clock stopped), so the "
          "read starts the reader program (memory file, clone, exec, its sandbox, its hello), then reads.")
    print("- a child forked once and kept: a RAR source's reader before the reader program, forked before the "
          "timing, running the reader's extraction job for each request.")
    print("- a child forked for each read: the per-call functions before it, a fork, the job, the reply, the reap.")
    print("- libarchive in this process: the entry read by libarchive here, no process and no socket.")
    if held:
        print(f"- holding {held[0]} MiB: the two start-ups again with that much more memory malloc'd and written "
              "(small pages) in the process: a fork copies the page tables of all of it, while the reader program is "
              "started by a clone that shares the caller's memory until it executes the reader.")
    print("vs the warm reader: the row's time over the warm reader's; vs the bench's own size: a held row's time "
          "over the same way's in the bench's own process. Both the median (least-most) of the passes. resident: "
          "the process's resident size in MiB when the row ran.")
    print()
    print("| way | process | resident MiB | ms | vs the warm reader | vs the bench's own size |")
    print("|---|---|---|---|---|---|")
    for job, who, what in RAR_WAYS:
        for size in job_sizes(runs, errors, job):
            key = f"{job}/{size}/{who}"
            if key not in runs and key not in errors:
                continue
            process = "the bench's own" if job == "rar_stored" else f"+ {size} MiB"
            if key in errors:
                print(f"| {what} | {process} | - | error: {errors[key]} | | |")
                missed.append(key)
                continue
            times = runs[key]
            vs_warm = "-" if key == f"rar_stored/{kib}/dusk" else ratio_cell(pass_ratios(warm, times), None)[0]
            vs_own = "-"
            if job == "rar_held":
                vs_own = ratio_cell(pass_ratios(runs.get(f"rar_stored/{kib}/{who}"), times), None)[0]
            print(f"| {what} | {process} | {fault_cell(resident.get(key))} | {time_cell(times)} | {vs_warm} | "
                  f"{vs_own} |")
    lists = job_sizes(runs, errors, "rar_list")
    for size in lists:
        ours, theirs = runs.get(f"rar_list/{size}/dusk"), runs.get(f"rar_list/{size}/limit")
        if ours and theirs:
            print()
            print(f"Listing the archive's {size} entries: the library {time_cell(ours)} ms (a reader from the pool), "
                  f"libarchive in this process {time_cell(theirs)} ms; libarchive's time over the library's "
                  f"{ratio_cell(pass_ratios(ours, theirs), None)[0]}.")
    return missed


# Loading many files at once (bench/BatchBench.cpp): the plain loop's time
# over the batch's, by thread count, and the floors at one thread per
# processor.
BATCH_JOBS = [
    ("batch_decode", "decode alone", 10.0),
    ("batch_texture", "file to GL texture", 5.0),
    ("batch_texture_mipmap", "file to GL texture with mipmaps", 4.0),
]


def batch_table(runs, errors):
    missed = []
    rows = [(job, what, floor, size) for job, what, floor in BATCH_JOBS for size in job_sizes(runs, errors, job)]
    if not rows:
        return missed
    print()
    print("Many files at once: 64 files of the photograph (JPEG, PNG, DDS, BMP, TGA, 8 of them in a ZIP), the plain "
          "loop against the batch on N threads (in the order of the names; as made: each taken as it is decoded; "
          "the single builder's formats: the loop's own textures, GL_RGB8 where the batch makes GL_RGBA8); a "
          "ratio is the loop's time over the batch's. upload only: what the calling thread does alone (the uploads "
          "of images decoded, and given their mip chains, beforehand), as GL_RGBA8 and with the single builder's "
          "internal formats.")
    print()
    print("| job | loop ms | 1 | 2 | 4 | 8 | all | all, as made | all, the single builder's formats | upload only ms | "
          "upload only, the single builder's formats ms |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for job, what, floor, size in rows:
        key = f"{job}/{size}/"
        loop = runs.get(key + "sequential")
        cells = []
        for who in ("threads_1", "threads_2", "threads_4", "threads_8", "threads_all", "threads_all_as_made",
                    "threads_all_single_formats"):
            if who in ("threads_all_as_made", "threads_all_single_formats") and key + who not in runs \
                    and key + who not in errors:
                cells.append("-")
                continue
            if key + who in errors:
                cells.append("error")
                missed.append(key + who)
                continue
            text, met = ratio_cell(pass_ratios(runs.get(key + who), loop), floor if who.startswith("threads_all") else None)
            if met is False:
                missed.append(key + who)
            cells.append(text)
        print(f"| {what} | {time_cell(loop)} | " + " | ".join(cells) + f" | {time_cell(runs.get(key + 'upload_only'))} | "
              f"{time_cell(runs.get(key + 'upload_only_single_formats'))} |")
    return missed


# The whole job, file to GL texture, per format (bench/PeerTextureBench.cpp):
# 16 files each, made by the loop of texture2DFromFile, the batch builder,
# SOIL and stb_image with glTexImage2D; a ratio is the other's time over the
# loop's.
PEER_TEXTURE_JOBS = [
    ("texture_jpeg", "JPEG q90 baseline"),
    ("texture_png", "PNG RGB"),
    ("texture_bmp", "BMP 24-bit"),
    ("texture_tga", "TGA 32-bit RLE"),
    ("texture_dds", "DDS DXT1 with mips"),
]


def peer_texture_table(runs, errors):
    missed = []
    rows = [(job, what, size) for job, what in PEER_TEXTURE_JOBS for size in job_sizes(runs, errors, job)]
    if not rows:
        return missed
    print()
    print("File to GL texture, 16 files of a format: texture2DFromFile in a loop against the batch builder (one "
          "thread per processor), SOIL and stb_image + glTexImage2D, from the same files; a ratio is the other's "
          "time over the loop's (above 1: the loop is faster), the batch's column the loop's time over the batch's.")
    print()
    print("| format | side | loop ms | batch | SOIL | stb_image + glTexImage2D |")
    print("|---|---|---|---|---|---|")
    for job, what, size in rows:
        key = f"{job}/{size}/"
        loop = runs.get(key + "dusk")
        cells = []
        for who in ("batch", "soil", "stb_image"):
            if key + who in errors:
                message = errors[key + who]
                cells.append("not built" if message.startswith("not built:") else "error")
                if not message.startswith("not built:"):
                    missed.append(key + who)
                continue
            if who == "batch":
                cells.append(ratio_cell(pass_ratios(runs.get(key + who), loop), None)[0])
            else:
                cells.append(ratio_cell(pass_ratios(loop, runs.get(key + who)), None)[0])
        print(f"| {what} | {size} | {time_cell(loop)} | " + " | ".join(cells) + " |")
    return missed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--demo", help="the demo's measuring run (JSON from bench/demo_speed.py)")
    parser.add_argument("--release", help="a run of the PNG and unfiltering rows in a -O3 Release build")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()

    runs, errors, labels, faults, resident, context = load(args.results)
    inputs = context.get("inputs", "?")
    if args.smoke:
        # Small inputs say nothing of speed: only whether everything ran and
        # gave the reference bytes.
        failures = {k: v for k, v in errors.items() if not v.startswith("not built:")}
        for name, message in sorted(failures.items()):
            print(f"{name} failed: {message}")
        print(f"benchmark smoke run: {len(runs)} ran, {len(failures)} failed (inputs: {inputs})")
        return 1 if failures or not runs else 0

    missed = []
    print(f"Inputs: {inputs}; sides {', '.join(str(s) for s in job_sizes(runs, errors, 'png_rgb'))}; "
          f"a ZIP entry of {context.get('zip_entry_mib', '?')} MiB.")
    print(f"Host: {context.get('num_cpus', '?')} processors, load average at the start "
          f"{', '.join(f'{x:.1f}' for x in context.get('load_avg', [])) or '?'}.")
    print("Times: median (least-most) wall-clock milliseconds of the repetitions; a ratio is the other's time over "
          "ours, the median (least-most) of the interleaved passes.")
    means, most = [], []
    for name, label in labels.items():
        if name.endswith("/peer") and label.startswith("differs by design: mean |d| "):
            mean, _, top = label[len("differs by design: mean |d| "):].partition(", max ")
            means.append(float(mean))
            most.append(int(top))
    print("Checked: every contender's first result is the reference bytes"
          + (f", but stb_image's JPEG pixels, which differ by design (its own IDCT and upsampling): mean "
             f"|difference| at most {max(means):.2f}, largest {max(most)}." if means else "."))
    for name, label in sorted(labels.items()):
        if name.endswith("/limit") and name.startswith("jpeg_baseline/"):
            print(f"The JPEG limit: {label}.")
            break
    print()
    for job, what, limit, peer, _ in JOBS:
        if job_sizes(runs, errors, job):
            print(f"- {what}: " + "; ".join(x for x in (limit and f"limit {limit}", peer and f"peer {peer}") if x))
    print()
    print("| job | size | ours ms | limit ms | vs limit | vs touched limit | peer ms | vs peer |")
    print("|---|---|---|---|---|---|---|---|")
    for job, what, limit, peer, floors in JOBS:
        peer_who = PEER_NAMES.get(job, "peer")
        first = True
        for size in job_sizes(runs, errors, job):
            key = f"{job}/{size}/"
            ours = runs.get(key + "dusk")
            lim, touched, peer_t = runs.get(key + "limit"), runs.get(key + "touched"), runs.get(key + peer_who)
            cells = []
            for other, floor in ((lim, floors[0]), (touched, TOUCHED_FLOORS.get((job, size), floors[1])),
                                 (peer_t, floors[2])):
                text, met = ratio_cell(pass_ratios(ours, other), floor)
                if met is False:
                    missed.append(f"{job}/{size}")
                cells.append(text)
            broken = [f"{who}: {errors[key + who]}" for who in ("dusk", "limit", "touched", peer_who)
                      if key + who in errors]
            label = what if first else ""
            first = False
            ours_cell = time_cell(ours) if ours else "error"
            print(f"| {label} | {size} | {ours_cell} | {time_cell(lim)} | {cells[0]} | {cells[1]} | "
                  f"{time_cell(peer_t)} | {cells[2]} |")
            for b in broken:
                print(f"|  | {size} | {b} | | | | | |")
                missed.append(f"{job}/{size}")

    block_sizes = job_sizes(runs, errors, "fresh_block")
    if block_sizes:
        print()
        print("Page faults a fresh block (allocateBlock / malloc): " + "; ".join(
            f"{size} MiB {fault_cell(faults.get(f'fresh_block/{size}/dusk'))} / "
            f"{fault_cell(faults.get(f'fresh_block/{size}/malloc'))}" for size in block_sizes) + ".")

    missed += rar_table(runs, errors, resident)

    kept_sizes = [size for size in job_sizes(runs, errors, "jpeg_baseline")
                  if runs.get(f"jpeg_baseline/{size}/kept")]
    if kept_sizes:
        print()
        print("A fresh JPEG q90 texture each time, against TurboJPEG into one touched block: in a loop that deletes "
              "each texture (malloc hands the same block back) and with every texture kept (memory never written "
              "before).")
        print()
        print("| size | ours, deleted ms | ours, kept ms | touched limit ms | deleted vs touched | kept vs touched | "
              "page faults a texture, deleted / kept |")
        print("|---|---|---|---|---|---|---|")
        for size in kept_sizes:
            key = f"jpeg_baseline/{size}/"
            ours, kept, touched = runs.get(key + "dusk"), runs.get(key + "kept"), runs.get(key + "touched")
            floor = TOUCHED_FLOORS.get(("jpeg_baseline", size))
            a, met_a = ratio_cell(pass_ratios(ours, touched), floor)
            b, met_b = ratio_cell(pass_ratios(kept, touched), floor)
            if met_b is False:
                missed.append(f"jpeg_baseline/{size} (textures kept)")
            print(f"| {size} | {time_cell(ours)} | {time_cell(kept)} | {time_cell(touched)} | {a} | {b} | "
                  f"{fault_cell(faults.get(key + 'dusk'))} / {fault_cell(faults.get(key + 'kept'))} |")

    missed += batch_table(runs, errors)
    missed += peer_texture_table(runs, errors)

    unfilter_table(runs, errors, "the default build, RelWithDebInfo at -O2")
    if args.release:
        release_runs, release_errors, _, _, _, release_context = load(args.release)
        print()
        print("A -O3 Release build, the same rows in a run of their own (load average at its start "
              f"{', '.join(f'{x:.1f}' for x in release_context.get('load_avg', [])) or '?'}).")
        missed += png_table(release_runs, release_errors, "the -O3 Release build")
        unfilter_table(release_runs, release_errors, "the -O3 Release build")

    if args.demo:
        with open(args.demo) as f:
            demo = json.load(f)
        print()
        print("| demo at 512 x 512 | frames per second (best round, median) | processor ms a frame | ratio |")
        print("|---|---|---|---|")
        on, off, bare = demo.get("fps_effect_on"), demo.get("fps_effect_off"), demo.get("fps_bare")
        r1 = on / off if on and off else None
        r2 = off / bare if off and bare else None

        def row(label, name, cpu, ratio):
            fps, med = demo.get("fps_" + name), demo.get("fps_" + name + "_median")
            fps_cell = f"{fps:.0f} ({med:.0f})" if fps and med else "-"
            cpu_cell = f"{cpu:.1f}" if cpu else "-"
            print(f"| {label} | {fps_cell} | {cpu_cell} | {ratio} |")

        row("effect on", "effect_on", demo.get("cpu_ms_per_frame_effect_on"),
            "on / off " + (f"{r1:.2f}x" if r1 else "-"))
        row("effect off", "effect_off", demo.get("cpu_ms_per_frame_effect_off"),
            "off / bare " + (f"{r2:.2f}x" if r2 else "-"))
        row("bare GLUT teapot", "bare", demo.get("cpu_ms_per_frame_bare"), "")
        first = demo.get("first_frame_ms")
        print(f"| time to the first frame | {first:.0f} ms | | |" if first else "| time to the first frame | - | | |")

    if missed:
        print()
        print("Floors missed: " + ", ".join(dict.fromkeys(missed)))
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
