#!/usr/bin/python3
"""The fading of emesig-path beside GNU Radio's channels.fading_model, measured alike.

  tone OUT SECONDS RATE HZ              a 16-bit WAV tone, the input both are given
  gnuradio OUT SECONDS RATE HZ FD K SEED  the same tone (as its analytic signal) through
                                        fading_model(8 sinusoids, FD/RATE, K > 0 as a line
                                        of sight, K, SEED); the real part as 16-bit WAV
  measure HZ FILE...                    the gain each file's tone carries, pooled over the
                                        files: Doppler half-power width, twice the RMS
                                        width, and the share of time faded below -10 and
                                        -20 dB of the mean power; one JSON line
  theory K                              the share of time below -10 and -20 dB of a
                                        Rician gain (K linear; 0 is Rayleigh)
"""
import json
import sys
import wave

import numpy as np

GAIN_RATE = 200  # the gain is read at 200 Hz: every spread here is far inside it
SEGMENT_S = 50   # Welch segments of 50 s: 0.02 Hz bins


def write_wav(path, rate, x):
    pcm = np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def read_wav(path):
    with wave.open(path) as w:
        rate, n = w.getframerate(), w.getnframes()
        return np.frombuffer(w.readframes(n), dtype="<i2").astype(float) / 32768, rate


def tone(out, seconds, rate, hz):
    t = np.arange(int(seconds * rate)) / rate
    write_wav(out, rate, 0.5 * np.cos(2 * np.pi * hz * t))


def gnuradio(out, seconds, rate, hz, fd, k, seed):
    from gnuradio import analog, blocks, channels, gr
    n = int(seconds * rate)
    top = gr.top_block()
    source = analog.sig_source_c(rate, analog.GR_COS_WAVE, hz, 0.5, 0)
    head = blocks.head(gr.sizeof_gr_complex, n)
    fader = channels.fading_model(8, fd / rate, k > 0, k, seed)
    real = blocks.complex_to_real()
    sink = blocks.vector_sink_f()
    top.connect(source, head, fader, real, sink)
    top.run()
    x = np.array(sink.data())
    write_wav(out, rate, x * 0.1 / np.sqrt(np.mean(x * x)))


def gain(path, hz):
    """The tone's complex gain at GAIN_RATE: mixed to 0 Hz and averaged over blocks
    (a boxcar whose nulls fall on the 2*HZ image when HZ is a multiple of GAIN_RATE)."""
    x, rate = read_wav(path)
    step = rate // GAIN_RATE
    n = len(x) // step * step
    mixed = 2 * x[:n] * np.exp(-2j * np.pi * hz * np.arange(n) / rate)
    return mixed.reshape(-1, step).mean(axis=1)


def spectrum(gains):
    seg = SEGMENT_S * GAIN_RATE
    window = np.hanning(seg)
    total = np.zeros(seg)
    for g in gains:
        g = g - g.mean()  # a steady part is a line at 0 Hz, not spread
        for start in range(0, len(g) - seg + 1, seg // 2):
            total += np.abs(np.fft.fft(g[start:start + seg] * window)) ** 2
    smooth = sum(np.roll(total, d) for d in range(-2, 3)) / 5
    return np.fft.fftfreq(seg, 1 / GAIN_RATE), total, smooth


def half_power_width(freq, power):
    above = freq[power >= power.max() / 2]
    return above.max() - above.min()


def two_sigma(freq, power, reach):
    inside = np.abs(freq) <= reach
    return 2 * np.sqrt(np.sum(freq[inside] ** 2 * power[inside]) / np.sum(power[inside]))


def measure(hz, paths):
    gains = [gain(p, hz) for p in paths]
    freq, raw, smooth = spectrum(gains)
    width = half_power_width(freq, smooth)
    fades = np.concatenate([np.abs(g) ** 2 / np.mean(np.abs(g) ** 2) for g in gains])
    print(json.dumps({"half_power_hz": round(width, 3), "two_sigma_hz": round(two_sigma(freq, raw, 3 * width), 3),
                      "below_10db": round(float(np.mean(fades < 0.1)), 4),
                      "below_20db": round(float(np.mean(fades < 0.01)), 4)}))


def theory(k):
    rng = np.random.default_rng(1)
    n = 4_000_000
    scattered = (rng.standard_normal(n) + 1j * rng.standard_normal(n)) * np.sqrt(0.5 / (k + 1))
    power = np.abs(np.sqrt(k / (k + 1)) + scattered) ** 2
    print(json.dumps({"below_10db": round(float(np.mean(power < 0.1)), 4),
                      "below_20db": round(float(np.mean(power < 0.01)), 4)}))


def main(argv):
    what = argv[1]
    if what == "tone":
        tone(argv[2], float(argv[3]), int(argv[4]), float(argv[5]))
    elif what == "gnuradio":
        gnuradio(argv[2], float(argv[3]), int(argv[4]), float(argv[5]), float(argv[6]), float(argv[7]),
                 int(argv[8]))
    elif what == "measure":
        measure(float(argv[2]), argv[3:])
    elif what == "theory":
        theory(float(argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
