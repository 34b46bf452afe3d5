#!/usr/bin/env python3
"""The demo's measuring run: starts the demo and the bare GLUT teapot on the
X display with the frame clock preloaded, and counts their frames in turns:
a few rounds of the demo with the effect on, then off (an F key between), then
the bare program, the one not measured held stopped. Each rate is the best of
its rounds, the one least disturbed by whatever else the machine runs. Also
reports the time from start to the first frame. Writes JSON.

    demo_speed.py BUILD_DIR OUT.json [--seconds N] [--rounds N]

It needs DISPLAY and xdotool.
"""
import argparse
import json
import os
import signal
import statistics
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


class Program:
    def __init__(self, build, path, cwd, title, log):
        self.log = log
        self.title = title
        env = dict(os.environ)
        env["LD_PRELOAD"] = os.path.join(build, "bench", "libdusk_frame_clock.so")
        env["DUSK_FRAME_LOG"] = log
        self.output = open(log + ".out", "w")
        self.start = time.monotonic()
        self.proc = subprocess.Popen([path], cwd=cwd, env=env, stdout=self.output, stderr=subprocess.STDOUT)
        self.window = None
        self.first_frame = None

    def wait_first_frame(self, timeout=30):
        deadline = self.start + timeout
        self.window = find_window(self.title, deadline)
        while self.window and time.monotonic() < deadline and self.proc.poll() is None:
            frames = read_frames(self.log)
            if frames:
                self.first_frame = frames[0] - self.start
                return True
            time.sleep(0.01)
        return False

    def stop(self):
        self.proc.send_signal(signal.SIGSTOP)

    def cont(self):
        self.proc.send_signal(signal.SIGCONT)

    def printed(self):
        self.output.flush()
        with open(self.log + ".out") as f:
            return f.read()

    def quit(self):
        if self.proc.poll() is None:
            self.cont()
            if self.window:
                press(self.window, "q")
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.output.close()
        for leftover in (self.log, self.log + ".out"):
            try:
                os.unlink(leftover)
            except OSError:
                pass


def cpu_seconds(pid):
    """User and system time of all the threads of a process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def window(program, seconds):
    """Frames per second of program over the next seconds (it is running),
    and the processor time it spent per frame in milliseconds (all threads:
    the renderer's included), which other work on the machine disturbs less."""
    time.sleep(0.3)  # settle after a key or a restart
    start, cpu = time.monotonic(), cpu_seconds(program.proc.pid)
    time.sleep(seconds)
    end, cpu = time.monotonic(), cpu_seconds(program.proc.pid) - cpu
    frames = [t for t in read_frames(program.log) if start <= t < end]
    fps = fps_between(frames, start, end)
    return fps, (cpu * 1000.0 / len(frames) if frames else None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("out")
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    # Where scripts/demo.sh runs it: next to its shaders, the textures two levels up.
    rundir = build
    for candidate in (os.path.join(build, "run", "demos", "duskline"), os.path.join(build, "run")):
        if os.path.isdir(candidate):
            rundir = candidate
            break

    result = {}
    demo = Program(build, os.path.join(build, "duskline"), rundir, "OpenGL duskline effect",
                   os.path.join(build, "bench", "frames-demo.log"))
    bare = None
    try:
        if not demo.wait_first_frame():
            print("demo_speed: the demo drew no frame:\n" + demo.printed(), file=sys.stderr)
            return 1
        # The effect is on only when the set-up went through.
        if "Render scene with duskline effect" not in demo.printed():
            print("demo_speed: the demo did not start its effect:\n" + demo.printed(), file=sys.stderr)
            return 1
        result["first_frame_ms"] = demo.first_frame * 1000.0
        demo.stop()
        bare = Program(build, os.path.join(build, "bench", "dusk_bare_teapot"), build, "bare teapot",
                       os.path.join(build, "bench", "frames-bare.log"))
        if not bare.wait_first_frame():
            print("demo_speed: the bare teapot drew no frame:\n" + bare.printed(), file=sys.stderr)
            return 1
        result["bare_first_frame_ms"] = bare.first_frame * 1000.0
        bare.stop()

        on, off, plain = [], [], []
        for _ in range(args.rounds):
            demo.cont()
            on.append(window(demo, args.seconds))
            press(demo.window, "f")
            off.append(window(demo, args.seconds))
            press(demo.window, "f")
            demo.stop()
            bare.cont()
            plain.append(window(bare, args.seconds))
            bare.stop()
        for name, runs in (("effect_on", on), ("effect_off", off), ("bare", plain)):
            rates = [r for r, _ in runs if r]
            costs = [c for _, c in runs if c]
            if rates:
                result["fps_" + name] = max(rates)
                result["fps_" + name + "_median"] = statistics.median(rates)
            if costs:
                result["cpu_ms_per_frame_" + name] = min(costs)
    finally:
        demo.quit()
        if bare:
            bare.quit()

    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)
    print(json.dumps(result, indent=1))
    return 0 if "fps_effect_on" in result and "fps_bare" in result else 1


if __name__ == "__main__":
    sys.exit(main())
