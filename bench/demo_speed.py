#!/usr/bin/env python3
"""The demo's measuring run: starts the demo and the bare GLUT teapot on the
X display with the frame clock preloaded, counts frames over a few seconds
with the effect on, then (after an F key) with it off, and reports frames per
second and the time from start to the first frame as JSON.

    demo_speed.py BUILD_DIR OUT.json [--seconds N]

It needs DISPLAY and xdotool.
"""
import argparse
import json
import os
import subprocess
import sys
import time


def read_frames(path):
    try:
        with open(path) as f:
            return [int(line) / 1e9 for line in f if line.strip()]
    except OSError:
        return []


def fps_between(frames, start, end):
    inside = [t for t in frames if start <= t < end]
    if len(inside) < 2:
        return None
    return (len(inside) - 1) / (inside[-1] - inside[0])


def find_window(title, deadline):
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                             capture_output=True, text=True)
        ids = out.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.05)
    return None


def press(window, key):
    focus = subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    if focus.returncode != 0:
        subprocess.run(["xdotool", "windowfocus", window], capture_output=True)
    subprocess.run(["xdotool", "key", key], capture_output=True)


def run(program, cwd, title, log, seconds, toggle):
    """Runs program; returns (start time, frame times, key time or None)."""
    env = dict(os.environ)
    env["LD_PRELOAD"] = os.path.join(BUILD, "bench", "libdusk_frame_clock.so")
    env["DUSK_FRAME_LOG"] = log
    start = time.monotonic()
    proc = subprocess.Popen([program], cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    key_time = None
    try:
        window = find_window(title, start + 30)
        if window is None:
            return start, [], None
        # Wait for the first frame, then measure.
        while not read_frames(log) and time.monotonic() < start + 30 and proc.poll() is None:
            time.sleep(0.02)
        time.sleep(0.5 + seconds)
        if toggle:
            key_time = time.monotonic()
            press(window, "f")
            time.sleep(0.5 + seconds)
        press(window, "q")
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return start, read_frames(log), key_time


def main():
    global BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("out")
    parser.add_argument("--seconds", type=float, default=4.0)
    args = parser.parse_args()
    BUILD = os.path.abspath(args.build)
    demo = os.path.join(BUILD, "duskline")
    rundir = os.path.join(BUILD, "run")
    if not os.path.isdir(rundir):
        rundir = BUILD
    log = os.path.join(BUILD, "bench", "frames.log")
    result = {}

    start, frames, key = run(demo, rundir, "OpenGL duskline effect", log, args.seconds, True)
    if frames and key:
        result["first_frame_ms"] = (frames[0] - start) * 1000.0
        result["fps_effect_on"] = fps_between(frames, key - args.seconds, key)
        result["fps_effect_off"] = fps_between(frames, key + 0.5, key + 0.5 + args.seconds)
    else:
        print("demo_speed: the demo drew no frame", file=sys.stderr)

    bare = os.path.join(BUILD, "bench", "dusk_bare_teapot")
    start, frames, _ = run(bare, BUILD, "bare teapot", log, args.seconds, False)
    if frames:
        result["bare_first_frame_ms"] = (frames[0] - start) * 1000.0
        result["fps_bare"] = fps_between(frames, frames[0] + 0.5, frames[0] + 0.5 + args.seconds)
    try:
        os.unlink(log)
    except OSError:
        pass
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)
    print(json.dumps(result, indent=1))
    return 0 if "fps_effect_on" in result and "fps_bare" in result else 1


BUILD = ""
if __name__ == "__main__":
    sys.exit(main())
