#!/usr/bin/python3
"""The receiver on Rayleigh fading, spread by spread, through three channels.

For each spread and seed one condition is drawn (offset, drift, clock, delay,
key times); emesig's own recording for it goes through emesig-path (Gaussian and
Jakes Doppler spectra) and through GNU Radio's fading_model, at -12 dB and at
-15 dB with the same seed, so the same fades meet two noise levels. Each file is
decoded with emesig-rx and scored against the source's clean decoding (the
channels and the scoring are bench/rx_conditions.py's). Prints one line per
file, then a table by spread and channel: right at -12 dB overall and in the
worst file, right at -15 dB, and the files that decode worse at -12 dB than
at -15 dB.

  bench/rx_fading.py BUILD_DIR [--seeds N] [--seed S] [--seconds T] [--spreads 0.1,0.3,...]
                    [--keep DIR]

--keep DIR keeps the files that miss (under 90 % right at -12 dB, or fewer right at
-12 dB than at -15 dB), both levels, named by channel, spread and seed, with the
condition drawn in a .json beside them, to decode again by hand.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rx_conditions as rc  # noqa: E402

SPREADS = [0.1, 0.2, 0.3, 0.5, 0.7, 1.0, 2.0, 3.0, 5.0, 10.0]
CHANNELS = ["path-gauss", "path-jakes", "gr-channels"]
LEVELS = [-12, -15]


def draw(rng, spread, seconds):
    c = dict(spread=spread, fading="rayleigh", snr=-12, drift=rng.uniform(-5, 5),
             ppm=rng.uniform(-300, 300), delay=rng.uniform(0, 3), offset=rng.uniform(-100, 100),
             seconds=seconds, bursts=False, morse=False)
    t = rng.uniform(1, 3)
    keys = []
    for _ in range(3):
        keys.append(round(t, 2))
        t += rng.uniform(1, 4)
    c["keys"] = keys + [round(seconds, 1)]
    return c


def through_path_shape(build, src, out, c, seed, shape):
    path = os.path.join(build, "src/tools/emesig-path/emesig-path")
    args = [path, src, out, "--snr", f"{c['snr']:.2f}", "--offset", f"{c['offset']:.2f}",
            "--drift", f"{c['drift']:.2f}", "--delay", f"{c['delay']:.2f}",
            "--clock-ppm", f"{c['ppm']:.1f}", "--seed", str(seed), "--quiet",
            "--doppler-spread", f"{c['spread']:.3f}", "--fading", shape]
    if shape == "jakes":
        args += ["--spread-is", "support"]  # as GNU Radio's: twice the maximum Doppler
    subprocess.run(args, check=True, stderr=subprocess.DEVNULL)


def run_file(build, d, src, ref, c, channel, seed, rng):
    out = os.path.join(d, f"out{c['snr']}.wav")
    if channel == "gr-channels":
        rc.through_gnuradio(src, out, c, seed, rng)
    else:
        through_path_shape(build, src, out, c, seed, channel.split("-")[1])
    x, rate = rc.read_wav(out)
    return rc.score(ref, rc.decode(build, out), c, len(x) / rate, channel == "gr-channels")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--seeds", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=90)
    ap.add_argument("--spreads", default=",".join(str(s) for s in SPREADS))
    ap.add_argument("--channels", default=",".join(CHANNELS))
    ap.add_argument("--keep", help="directory for the files that miss")
    a = ap.parse_args()
    spreads = [float(s) for s in a.spreads.split(",")]
    channels = a.channels.split(",")
    rng = random.Random(a.seed)
    emesig = os.path.join(a.build, "src/emesig")
    rows = []  # (spread, channel, seed, {snr: score})
    with tempfile.TemporaryDirectory() as d:
        for spread in spreads:
            for k in range(a.seeds):
                c = draw(rng, spread, a.seconds)
                src = os.path.join(d, "src.wav")
                subprocess.run([emesig, "--fast", "--keys", ",".join(map(str, c["keys"])), "--wav", src,
                                "--audio", "none"], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                ref = rc.decode(a.build, src).get("characters", [])
                seed = a.seed * 1000 + int(spread * 100) * 10 + k
                for channel in channels:
                    scores = {}
                    for snr in LEVELS:
                        c["snr"] = snr
                        # The same noise draw for both levels of a gr-channels file.
                        scores[snr] = run_file(a.build, d, src, ref, c, channel, seed, random.Random(seed))
                    rows.append((spread, channel, k, scores))
                    s12, s15 = scores[-12], scores[-15]
                    if a.keep and (s12[0] < 0.9 * s12[4] or s12[0] < s15[0]):
                        keep(a.keep, d, c, f"{channel}-{spread:g}-{a.seed}-{k}")
                    print(f"{channel:12s} spread {spread:5.2f} seed {k} drift {c['drift']:5.1f} ppm "
                          f"{c['ppm']:5.0f}: -12 dB {s12[0]}/{s12[4]} (false {s12[1]}), "
                          f"-15 dB {s15[0]}/{s15[4]} (false {s15[1]})", flush=True)
    table(rows, spreads, channels)


def keep(directory, d, c, name):
    os.makedirs(directory, exist_ok=True)
    for snr in LEVELS:
        shutil.copy(os.path.join(d, f"out{snr}.wav"), os.path.join(directory, f"{name}-{-snr}dB.wav"))
    with open(os.path.join(directory, f"{name}.json"), "w") as f:
        json.dump(c, f)


def percent(right, held):
    return 100 * right / max(held, 1)


def table(rows, spreads, channels):
    print()
    print("| spread Hz | channel | -12 dB right | worst file | shown wrong | -15 dB right | worse at -12 |")
    print("|---|---|---|---|---|---|---|")
    for spread in spreads:
        for channel in channels:
            rs = [r[3] for r in rows if r[0] == spread and r[1] == channel]
            if not rs:
                continue
            right = sum(s[-12][0] for s in rs)
            held = sum(s[-12][4] for s in rs)
            false = sum(s[-12][1] for s in rs)
            worst = min(percent(s[-12][0], s[-12][4]) for s in rs)
            right15 = sum(s[-15][0] for s in rs)
            held15 = sum(s[-15][4] for s in rs)
            worse = sum(1 for s in rs if s[-12][0] < s[-15][0])
            print(f"| {spread:g} | {channel} | {percent(right, held):.1f} % | {worst:.0f} % | "
                  f"{percent(false, held):.1f} % | {percent(right15, held15):.1f} % | {worse} |")


if __name__ == "__main__":
    sys.exit(main())
