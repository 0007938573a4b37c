#!/usr/bin/python3
"""The receiver on randomly drawn band conditions, through two channels.

Each run draws a condition (fading spread, model, SNR, drift, clock, delay, length,
key times, bursts, a keyed neighbour), records emesig's own signal for it, sends
it through emesig-path and through GNU Radio's gr-channels (fading_model and
channel_model, with noise, bursts and the neighbour added here in numpy), decodes
both with emesig-rx --json --expect RO and scores the characters against the
source's own clean decoding. Prints one line per file and a table by condition.

  bench/rx_conditions.py BUILD_DIR [--runs N] [--seed S] [--long] [--case NAME] [--minutes M] [--rx RX] [--keep DIR] [--compare RX]

--case runs one of the fixed target conditions instead of random draws (see CASES).
--minutes stops drawing after M minutes (the long draws take minutes each); the
table covers the files run, and an interrupt (Ctrl-C) prints it too.
--rx RX scores another emesig-rx than BUILD_DIR's (the signals are still made by its emesig).
--keep DIR keeps every file decoded there, named by channel, seed and draw.
--compare RX decodes every file with a second emesig-rx too and counts the
files whose --json reports differ (a change meant to keep every decode).
--table LOG... prints the table from the per-file lines of earlier runs' output
(runs side by side with other seeds, or stopped), and runs nothing.
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np
from scipy.signal import hilbert

RATE = 15385.0
CARRIER = RATE / 16

# Fixed conditions the targets are stated on; each runs over seeds.
CASES = {
    "rayleigh": dict(snr=-12, fading="rayleigh", spread=None),  # spread drawn 0.1..10 Hz
    "bursts": dict(snr=-15, bursts=True),
    "morse": dict(snr=-15, morse=True),
    "awgn-20": dict(snr=-20),
    "awgn-22": dict(snr=-22),
    "strong": dict(snr=None),  # -12 dB or stronger, unfaded
}


def draw(rng, long_files, case=None):
    c = dict(
        spread=0.0, fading="none", snr=rng.uniform(-24, -6), drift=rng.uniform(-5, 5),
        ppm=rng.uniform(-300, 300), delay=rng.uniform(0, 3), offset=rng.uniform(-100, 100),
        seconds=rng.uniform(60, 1800) if long_files else rng.uniform(60, 150),
        bursts=rng.random() < 0.25, morse=rng.random() < 0.25)
    if rng.random() < 0.6:
        c["fading"] = rng.choice(["gauss", "rayleigh", "rician"])
        c["spread"] = 10 ** rng.uniform(-1, 1)
    if case:
        fixed = CASES[case]
        c.update(bursts=False, morse=False, fading="none", spread=0.0)
        c.update({k: v for k, v in fixed.items() if v is not None})
        if case == "rayleigh":
            c["spread"] = 10 ** rng.uniform(-1, 1)
        if case == "strong":
            c["snr"] = rng.uniform(-12, -6)
    # Stage keys a few seconds apart, then the keying to the end.
    t = rng.uniform(1, 3)
    keys = []
    for _ in range(3):
        keys.append(round(t, 2))
        t += rng.uniform(1, 4)
    c["keys"] = keys + [round(c["seconds"], 1)]
    return c


def read_wav(path):
    with wave.open(path) as w:
        rate = w.getframerate()
        width = w.getsampwidth()
        raw = w.readframes(w.getnframes())
        ch = w.getnchannels()
    if width == 1:
        x = (np.frombuffer(raw, np.uint8).astype(float) - 128) / 128
    else:
        x = np.frombuffer(raw, np.int16).astype(float) / 32768
    return x[::ch], rate


def write_wav(path, x, rate):
    x = x / max(1e-12, np.max(np.abs(x))) * 0.9
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(int(round(rate)))
        w.writeframes((x * 32767).astype(np.int16).tobytes())


def noise_floor(x, rate, snr):
    """Per-sample noise variance of a file with the signal at `snr` in 2500 Hz."""
    block = int(0.1 * rate)
    var = np.median([np.var(x[i:i + block]) for i in range(0, len(x) - block, block)])
    r = 10 ** (snr / 10) * 2500 / (rate / 2)
    return var / (1 + r)


def add_bursts(x, rate, sigma2, rng):
    """A wideband burst 20 dB over the noise, 1 s in every 10 s."""
    period, length = int(10 * rate), int(rate)
    for start in range(0, len(x), period):
        at = start + rng.randrange(0, period - length)
        n = min(length, len(x) - at)
        if n > 0:
            x[at:at + n] += rng_normal(rng, n) * np.sqrt(100 * sigma2)
    return x


def rng_normal(rng, n):
    return np.random.default_rng(rng.randrange(1 << 30)).standard_normal(n)


MORSE = {"C": "-.-.", "Q": "--.-", "D": "-..", "E": ".", "T": "-", "S": "...", "A": ".-", "N": "-.",
         "K": "-.-", "R": ".-.", "O": "---", "5": ".....", "9": "----.", "U": "..-", "Z": "--..",
         "I": ".."}


def morse_envelope(n, rate, rng):
    """On/off keying at 20 words a minute (60 ms dits), 5 ms edges, random text."""
    dit = int(0.06 * rate)
    env = []
    while len(env) < n:
        for ch in rng.choice(["CQ DE K9AN K", "5NN TU", "R R 559", "QRZ DE OE5D"]):
            if ch == " ":
                env += [0] * (4 * dit)
                continue
            for el in MORSE[ch]:
                env += [1] * (dit if el == "." else 3 * dit) + [0] * dit
            env += [0] * (2 * dit)
        env += [0] * (7 * dit)
    env = np.array(env[:n], float)
    edge = int(0.005 * rate)
    kernel = np.hanning(2 * edge + 1)
    return np.convolve(env, kernel / kernel.sum(), mode="same")


def add_morse(x, rate, signal_power, carrier_hz, rng):
    """A Morse neighbour 100 Hz above the carrier, 20 dB over the signal."""
    n = len(x)
    t = np.arange(n) / rate
    amplitude = np.sqrt(2 * 100 * signal_power)
    return x + amplitude * morse_envelope(n, rate, rng) * np.cos(2 * np.pi * (carrier_hz + 100) * t)


def through_path(build, src, out, c, seed, rng):
    path = os.path.join(build, "src/tools/emesig-path/emesig-path")
    args = [path, src, out, "--snr", f"{c['snr']:.2f}", "--offset", f"{c['offset']:.2f}",
            "--drift", f"{c['drift']:.2f}", "--delay", f"{c['delay']:.2f}",
            "--clock-ppm", f"{c['ppm']:.1f}", "--seed", str(seed)]
    if c["spread"] > 0:
        args += ["--doppler-spread", f"{c['spread']:.3f}",
                 "--fading", "rician" if c["fading"] == "rician" else "gauss"]
    subprocess.run(args, check=True, stderr=subprocess.DEVNULL)
    if c["bursts"] or c["morse"]:
        x, rate = read_wav(out)
        sigma2 = noise_floor(x, rate, c["snr"])
        if c["morse"]:
            x = add_morse(x, rate, 10 ** (c["snr"] / 10) * sigma2 * (rate / 2) / 2500,
                          CARRIER + c["offset"], rng)
        if c["bursts"]:
            x = add_bursts(x, rate, sigma2, rng)
        write_wav(out, x, rate)


def gr_fade_and_clock(z, c, seed):
    """Through GNU Radio by way of files: a half-hour file as a Python list took 14 GB."""
    from gnuradio import blocks, gr
    with tempfile.TemporaryDirectory() as d:
        into, out = os.path.join(d, "in.c64"), os.path.join(d, "out.c64")
        z.astype(np.complex64).tofile(into)
        tb = gr.top_block()
        chain = [blocks.file_source(gr.sizeof_gr_complex, into, False)]
        chain += gr_stages(c, seed)
        sink = blocks.file_sink(gr.sizeof_gr_complex, out, False)
        sink.set_unbuffered(False)
        chain.append(sink)
        for a, b in zip(chain, chain[1:]):
            tb.connect(a, b)
        tb.run()
        sink.close()
        return np.fromfile(out, np.complex64).astype(complex)


def gr_stages(c, seed):
    from gnuradio import channels
    chain = []
    if c["spread"] > 0:
        # Jakes' maximum Doppler is half the two-sided spread.
        fdts = 0.5 * c["spread"] / RATE
        rician = c["fading"] == "rician"
        chain.append(channels.fading_model(8, fdts, rician, 4.0, seed))
    chain.append(channels.channel_model(0.0, 0.0, 1.0 + c["ppm"] * 1e-6, [1.0 + 0j], seed, True))
    return chain


def through_gnuradio(src, out, c, seed, rng):
    x, rate = read_wav(src)
    z = hilbert(x)
    t = np.arange(len(z)) / rate
    z = z * np.exp(2j * np.pi * (c["offset"] * t + 0.5 * c["drift"] / 60 * t * t))
    z = gr_fade_and_clock(z, c, seed)
    s = np.real(z)
    active = s[np.abs(s) > 0.05 * np.max(np.abs(s))]
    signal_power = np.mean(active ** 2) if len(active) else np.mean(s ** 2)
    sigma2 = signal_power / 10 ** (c["snr"] / 10) * (rate / 2) / 2500
    s = np.concatenate([np.zeros(int(c["delay"] * rate)), s])
    s = s + rng_normal(rng, len(s)) * np.sqrt(sigma2)
    if c["morse"]:
        s = add_morse(s, rate, signal_power, CARRIER + c["offset"], rng)
    if c["bursts"]:
        s = add_bursts(s, rate, sigma2, rng)
    write_wav(out, s, rate)


def decode(build, path, rx=None):
    rx = rx or os.path.join(build, "src/tools/emesig-rx/emesig-rx")
    p = subprocess.run([rx, "--json", "--expect", "RO", path], capture_output=True, text=True)
    try:
        return json.loads(p.stdout)
    except json.JSONDecodeError:
        return {}


def score(ref, out, c, file_seconds, gr_clock):
    """right, false (shown wrong), flagged, missed, held, |sent - held|, found."""
    scale = 1 + c["ppm"] * 1e-6
    if gr_clock:
        scale = 1 / scale
    slots = [((r["time_s"] + c["delay"]) * scale, r["char"], (r["end_s"] + c["delay"]) * scale) for r in ref]
    held = [s for s in slots if s[2] <= file_seconds]
    right = false = flagged = 0
    used = set()
    for ch in out.get("characters", []):
        near = [i for i, s in enumerate(held) if abs(s[0] - ch["time_s"]) < 0.15 and i not in used]
        if near:
            used.add(near[0])
        shown = not ch.get("flagged", not ch["parity_ok"])
        if near and shown and ch["char"] == held[near[0]][1]:
            right += 1
        elif shown:
            false += 1
        else:
            flagged += 1
    sent = (out.get("expected") or {}).get("sent", 0)
    found = bool(out.get("signal_found"))
    return right, false, flagged, len(held) - len(used), len(held), abs(sent - len(held)), found


def label(c):
    fade = "unfaded" if c["spread"] == 0 else f"{c['fading']} {c['spread']:.1f} Hz"
    extra = (" bursts" if c["bursts"] else "") + (" morse" if c["morse"] else "")
    return fade, extra


def snr_band(snr):
    for lo in (-9, -12, -15, -18, -21):
        if snr >= lo:
            return f">= {lo}"
    return "< -21"


def spread_band(c):
    if c["spread"] == 0:
        return "unfaded"
    s = c["spread"]
    return "0.1-0.5 Hz" if s < 0.5 else "0.5-2 Hz" if s < 2 else "2-10 Hz"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=12)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--long", action="store_true", help="files of 60 s to 30 min (default 60-150 s)")
    ap.add_argument("--case", choices=sorted(CASES))
    ap.add_argument("--minutes", type=float, help="draw no new condition after this long")
    ap.add_argument("--table", nargs="+", metavar="LOG", help="tabulate earlier runs' output and stop")
    ap.add_argument("--rx", metavar="EMESIG_RX", help="the receiver scored (default: BUILD_DIR's)")
    ap.add_argument("--keep", metavar="DIR", help="keep each decoded file there as CHANNEL-SEED-RUN.wav")
    ap.add_argument("--compare", metavar="EMESIG_RX",
                    help="decode every file with this receiver too and count the reports that differ")
    a = ap.parse_args()
    if a.table:
        table([row for log in a.table for row in read_log(log)])
        return 0
    try:
        import gnuradio  # noqa: F401
    except ImportError:
        sys.exit("gr-channels is missing: run bench/rx_conditions.sh, which installs it")
    rng = random.Random(a.seed)
    emesig = os.path.join(a.build, "src/emesig")
    rows = []
    try:
        run_draws(a, rng, emesig, rows)
    except KeyboardInterrupt:
        print("(interrupted)")
    table(rows)


def run_draws(a, rng, emesig, rows):
    started = time.monotonic()
    differ = []
    with tempfile.TemporaryDirectory() as d:
        for run in range(a.runs):
            if a.minutes is not None and time.monotonic() - started > 60 * a.minutes:
                print(f"(stopped after {run} draws: --minutes {a.minutes:g})")
                break
            c = draw(rng, a.long, a.case)
            src, ref_json = os.path.join(d, "src.wav"), os.path.join(d, "ref.json")
            subprocess.run([emesig, "--fast", "--keys", ",".join(map(str, c["keys"])), "--wav", src,
                            "--audio", "none"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ref = decode(a.build, src).get("characters", [])
            for channel in ("emesig-path", "gr-channels"):
                out = os.path.join(d, "out.wav")
                seed = a.seed * 1000 + run
                if channel == "emesig-path":
                    through_path(a.build, src, out, c, seed, rng)
                else:
                    through_gnuradio(src, out, c, seed, rng)
                x, rate = read_wav(out)
                result = decode(a.build, out, a.rx)
                if a.keep:
                    shutil.copy(out, os.path.join(a.keep, f"{channel}-{a.seed}-{run}.wav"))
                if a.compare:
                    same = json.dumps(decode(a.build, out, a.compare), sort_keys=True) == json.dumps(
                        result, sort_keys=True)
                    differ.append(not same)
                    if not same:
                        print(f"{channel}: the report of {a.compare} differs", flush=True)
                s = score(ref, result, c, len(x) / rate, channel == "gr-channels")
                rows.append((c, channel, s))
                fade, extra = label(c)
                print(f"{channel:12s} snr {c['snr']:6.1f} {fade:18s}{extra:13s} drift {c['drift']:5.1f} "
                      f"ppm {c['ppm']:6.0f} delay {c['delay']:.1f} {c['seconds']:6.0f} s: right {s[0]}/{s[4]} "
                      f"false {s[1]} flagged {s[2]} missed {s[3]} sent off by {s[5]}", flush=True)
    if a.compare:
        print(f"reports differing from {a.compare}'s: {sum(differ)} of {len(differ)}")


LINE = re.compile(r"^(emesig-path|gr-channels)\s+snr\s+(-?[\d.]+) (unfaded|\w+ ([\d.]+) Hz)\s*(bursts)?\s*(morse)?"
                  r"\s+drift.*: right (\d+)/(\d+) false (\d+) flagged (\d+) missed (\d+) sent off by (\d+)")


def read_log(path):
    """The rows of the per-file lines a run printed (a file with nothing decided counts as not found)."""
    rows = []
    for line in open(path):
        m = LINE.match(line)
        if not m:
            continue
        right, held, false, flagged, missed, off = (int(m.group(i)) for i in (7, 8, 9, 10, 11, 12))
        c = dict(snr=float(m.group(2)), spread=float(m.group(4) or 0), bursts=bool(m.group(5)),
                 morse=bool(m.group(6)))
        rows.append((c, m.group(1), (right, false, flagged, missed, held, off, right + false + flagged > 0)))
    return rows


def table(rows):
    print()
    print("| condition | channel | files | not found | right / held | right | shown wrong | flagged | sent off by > 2 |")
    print("|---|---|---|---|---|---|---|---|---|")
    groups = {}
    for c, channel, s in rows:
        keys = [f"SNR {snr_band(c['snr'])} dB", f"fading {spread_band(c)}"]
        if c["bursts"]:
            keys.append("bursts +20 dB")
        if c["morse"]:
            keys.append("Morse +20 dB at 100 Hz")
        for k in keys:
            groups.setdefault((k, channel), []).append(s)
    for (k, channel), ss in sorted(groups.items()):
        right, false, flagged, held = (sum(s[i] for s in ss) for i in (0, 1, 2, 4))
        off = sum(1 for s in ss if s[5] > 2 and s[6])  # where found: a file not found sends nothing
        lost = sum(1 for s in ss if not s[6])
        print(f"| {k} | {channel} | {len(ss)} | {lost} | {right} / {held} | {100 * right / max(held, 1):.1f} % | "
              f"{100 * false / max(held, 1):.1f} % | {flagged} | {off} |")


if __name__ == "__main__":
    sys.exit(main())
