#!/usr/bin/env python3
"""Small measurements on WAV files for the channel tool's tests.

  make OUT SECONDS               a deterministic 8-bit input at 15385 Hz: 16 samples per
                                 cycle, phase reversed every 64 cycles (integers only)
  tone OUT SECONDS RATE HZ PAD   a 16-bit tone, then PAD seconds of silence
  peak FILE LO HI STEP           the frequency of the strongest line in LO..HI
  steady FILE HZ                 the share of the power in a steady line at HZ
  rms FILE START SECONDS         RMS of a stretch
  frames FILE                    the number of frames
"""
import math
import struct
import sys
import wave


def write(path, rate, width, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(bytes(samples) if width == 1 else struct.pack("<%dh" % len(samples), *samples))


def load(path):
    with wave.open(path) as w:
        n, rate, width = w.getnframes(), w.getframerate(), w.getsampwidth()
        raw = w.readframes(n)
    if width == 1:
        return [(b - 128) / 128 for b in raw], rate
    return [v / 32768 for v in struct.unpack("<%dh" % n, raw)], rate


def line(x, rate, hz):
    re = im = 0.0
    w = 2 * math.pi * hz / rate
    for i, v in enumerate(x):
        re += v * math.cos(w * i)
        im -= v * math.sin(w * i)
    return complex(re, im)


def main(argv):
    what = argv[1]
    if what == "make":
        table = [128 + round(100 * math.sin(2 * math.pi * k / 16)) for k in range(16)]
        n = int(float(argv[3]) * 15385)
        write(argv[2], 15385, 1, [table[(i + 8 * ((i // 1024) % 2)) % 16] for i in range(n)])
    elif what == "tone":
        rate, hz, pad = int(argv[4]), float(argv[5]), float(argv[6])
        n = int(float(argv[3]) * rate)
        write(argv[2], rate, 2, [round(16000 * math.sin(2 * math.pi * hz * i / rate)) for i in range(n)] +
              [0] * int(pad * rate))
    elif what == "peak":
        x, rate = load(argv[2])
        lo, hi, step = map(float, argv[3:6])
        steps = int(round((hi - lo) / step)) + 1
        print("%.3f" % max((abs(line(x, rate, lo + k * step)), lo + k * step) for k in range(steps))[1])
    elif what == "steady":
        x, rate = load(argv[2])
        power = sum(v * v for v in x)
        print("%.3f" % (2 * abs(line(x, rate, float(argv[3]))) ** 2 / (len(x) * power)))
    elif what == "rms":
        x, rate = load(argv[2])
        start = int(float(argv[3]) * rate)
        part = x[start:start + int(float(argv[4]) * rate)]
        print("%.6f" % math.sqrt(sum(v * v for v in part) / len(part)))
    elif what == "frames":
        with wave.open(argv[2]) as w:
            print(w.getnframes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
