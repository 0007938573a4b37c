#!/usr/bin/python3
"""Checks a recording of the sound server's monitor against emesig's --wav of the same run.

Usage: live_audio_check.py MONITOR.raw LAUNCH_BYTE CARD.wav KEYS [LEVEL_DB]
  MONITOR.raw  s16le mono 48 kHz, recorded from before emesig started
  LAUNCH_BYTE  the recording's size when emesig was started
  CARD.wav     what the card played (8-bit, 1e6/65 Hz, its header's rate the whole hertz the
               sound server plays it at)
  KEYS         the key times given to --keys, seconds, comma-separated: three stage
               keys and the key that ends the run

Prints what it measured; exits 1 with the reasons when something is wrong.
"""
import sys
import wave

import numpy as np

RATE = 48000
CARD_RATE = 1e6 / 65                # the card's rate in bus time
HEARD_RATE = 15385                  # the rate it is heard at: the whole hertz, as the WAV's header
RATIO = RATE / HEARD_RATE           # 3.12 device samples per card byte
PASS_BYTES = 8192
PASS_S = PASS_BYTES / CARD_RATE     # 0.53248 s
CYCLE = RATIO * 16                  # device samples per carrier cycle
CARD_START_BUS = 0.001              # bus time of the card's first byte: the program's set-up
SILENT = 0.01

failures = []


def check(ok, text):
    print(("ok    " if ok else "FAIL  ") + text)
    if not ok:
        failures.append(text)


def resample_ideal(card):
    """Band-limited interpolation of the card bytes from the rate heard to the device's."""
    x = (card.astype(np.float64) - 128.0) / 128.0
    # Padded to a whole number of samples at both rates, and cut back to the card's length.
    step = HEARD_RATE // np.gcd(HEARD_RATE, RATE)
    n = len(x) + (-len(x)) % step
    x = np.pad(x, (0, n - len(x)))
    m = n * RATE // HEARD_RATE
    spectrum = np.fft.rfft(x)
    out = np.zeros(m // 2 + 1, dtype=complex)
    out[: len(spectrum)] = spectrum
    return (np.fft.irfft(out, m) * (m / n))[: int(round(len(card) * RATE / HEARD_RATE))]


def best_lag(a, b, limit=None):
    """Fractional lag d maximising the correlation of a[t + d] with b[t]."""
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    corr = np.fft.irfft(np.fft.rfft(a, size) * np.conj(np.fft.rfft(b, size)), size)
    lags = np.arange(size)
    lags[lags >= size // 2] -= size
    if limit is not None:
        corr = np.where((lags >= limit[0]) & (lags <= limit[1]), corr, -np.inf)
    i = int(np.argmax(corr))
    y0, y1, y2 = corr[i - 1], corr[i], corr[(i + 1) % size]
    return lags[i] + 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2)


def shifted(x, d, length):
    """x delayed by d samples (fractional), cut or padded to length."""
    size = 1 << int(np.ceil(np.log2(length + len(x) + 64)))
    f = np.fft.rfftfreq(size)
    y = np.fft.irfft(np.fft.rfft(x, size) * np.exp(-2j * np.pi * f * d), size)
    return y[:length]


def tone_frequency(x, guess):
    """Refined by the phase slope of the signal demodulated at guess."""
    t = np.arange(len(x)) / RATE
    z = x * np.exp(-2j * np.pi * guess * t)
    half = len(z) // 2
    turn = np.angle(np.sum(z[half:]) * np.conj(np.sum(z[:half])))
    return guess + turn / (2 * np.pi * (half / RATE))


def cycle_phases(x, start, freq, count):
    """Carrier phase, degrees, of each whole cycle from start on."""
    period = RATE / freq
    t = np.arange(len(x)) / RATE
    z = x * np.exp(-2j * np.pi * freq * t)
    phases = []
    for c in range(count):
        a, b = int(round(start + c * period)), int(round(start + (c + 1) * period))
        if b > len(z):
            break
        phases.append(np.degrees(np.angle(np.sum(z[a:b]))))
    return np.array(phases)


def main():
    raw_path, launch_byte, wav_path, keys = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    keys = [float(k) for k in keys.split(",")]
    level_db = float(sys.argv[5]) if len(sys.argv) > 5 else 0.0
    want_gain = 10 ** (level_db / 20)
    global SILENT
    SILENT *= want_gain
    rec = np.fromfile(raw_path, dtype="<i2").astype(np.float64) / 32768.0
    launch = launch_byte // 2
    with wave.open(wav_path) as w:
        check(w.getsampwidth() == 1 and w.getnchannels() == 1, "the card's WAV is 8-bit mono")
        card = np.frombuffer(w.readframes(w.getnframes()), dtype=np.uint8)
        check(w.getframerate() == HEARD_RATE, f"the card's WAV is at {w.getframerate()} Hz")
    print(f"      recording {len(rec) / RATE:.2f} s, emesig started at {launch / RATE:.3f} s; "
          f"card played {len(card)} bytes ({len(card) / CARD_RATE:.2f} s)")
    check(len(card) > 3 * PASS_BYTES and np.all(card[:PASS_BYTES] == 128)
          and np.any(card[PASS_BYTES:2 * PASS_BYTES] != 128), "the card's first pass is silence, the second is not")
    tone = (card[PASS_BYTES:2 * PASS_BYTES].astype(np.float64) - 128) / 128
    tone_rms = np.sqrt(np.mean(tone ** 2))
    check(abs(tone_rms - 127 / 128 / np.sqrt(2)) < 0.01, f"the card's WAV holds its full-scale tone (RMS {tone_rms:.4f})")

    # Where the card's bytes are in the recording, and whether all of them are, in step.
    ref = resample_ideal(card)
    lag = best_lag(rec, ref)
    start = lag  # recording index of the card's first byte
    print(f"      the card's first byte is heard {(start - launch) / RATE:.3f} s after emesig started")
    # The device's clock leads bus time: what the card played at bus time T is heard T
    # after its first byte. Times below are in bus time.
    heard = lambda index: (index - start) / RATE + CARD_START_BUS
    check(start >= launch, "nothing of the card is heard before emesig started")
    active = np.nonzero(np.abs(rec) > SILENT)[0]
    check(len(active) > 0, "the recording holds sound")
    if failures:
        return
    first, last = active[0], active[-1]
    check(np.all(np.abs(rec[launch:first]) < SILENT) and first > start + (PASS_BYTES - 16) * RATIO,
          f"silence from the start until the tone, heard at {heard(first):.3f} s (one pass after the card started)")
    overlap_end = min(last, start + len(ref))
    ref_aligned = shifted(ref, start, len(rec))
    seg = slice(int(first), int(overlap_end))
    gain = np.dot(rec[seg], ref_aligned[seg]) / np.dot(ref_aligned[seg], ref_aligned[seg])
    check(abs(gain / want_gain - 1) < 0.05,
          f"the level is {level_db:g} dB from the card's (gain {gain:.4f}, {20 * np.log10(abs(gain) + 1e-30):.2f} dB)")
    chunk = RATE // 10
    worst_snr, worst_slip = np.inf, 0.0
    for a in range(int(first), int(overlap_end) - chunk, chunk):
        r, s = rec[a:a + chunk] / gain, ref_aligned[a:a + chunk]
        noise = np.sum((r - s) ** 2)
        snr = 10 * np.log10(np.sum(s ** 2) / max(noise, 1e-20))
        worst_snr = min(worst_snr, snr)
        local = best_lag(r, s, (-8, 8))
        worst_slip = max(worst_slip, abs(local))
    check(worst_snr > 30, f"every 0.1 s of the recording is the card's bytes resampled (worst SNR {worst_snr:.1f} dB)")
    check(worst_slip < 0.5, f"no byte lost, repeated or out of step (worst local slip {worst_slip:.2f} samples)")
    missing = (start + len(ref) - overlap_end) / RATE
    check(missing < 0.02, f"heard to the card's last 20 ms ({missing * 1000:.0f} ms missing at the end)")

    # What an operator hears, stage by stage.
    onset = start + PASS_BYTES * RATIO
    wrap = lambda m: onset + (m - 1) * PASS_BYTES * RATIO
    card_start_bus = CARD_START_BUS
    changes = []
    for key in keys[:3]:
        m = int(np.ceil((key - card_start_bus) / PASS_S))
        changes.append(heard(wrap(m)))
    freq = tone_frequency(rec[int(onset) + 2400:int(wrap(round((keys[0] - card_start_bus) / PASS_S + 0.5))) - 2400], 961.5)
    check(abs(freq - 961.538) < 0.5, f"the tone is at {freq:.4f} Hz")

    phases = cycle_phases(rec, onset, freq, int((overlap_end - onset) / CYCLE) - 1)
    offset = (phases - np.median(phases[:200]) + 180) % 360 - 180
    times = heard(onset + np.arange(len(offset)) * CYCLE)
    reversed_ = np.abs(offset) > 135
    quarter = (np.abs(offset) > 45) & (np.abs(offset) < 135)
    found = []
    first_rev = np.argmax(reversed_) if reversed_.any() else None
    found.append(times[first_rev] if first_rev is not None else None)
    rev8 = None
    if first_rev is not None:
        run = 0
        for c in range(first_rev, len(reversed_)):
            if reversed_[c]:
                run += 1
            else:
                if 0 < run < 20:
                    rev8 = c - run
                    break
                run = 0
    found.append(times[rev8] if rev8 is not None else None)
    key_start = np.argmax(quarter) if quarter.any() else None
    found.append(times[key_start] - 24 * CYCLE / RATE if key_start is not None else None)
    names = ["64-cycle reversals", "8-cycle reversals", "the keying"]
    for name, key, want, got in zip(names, keys, changes, found):
        ok = got is not None and abs(got - want) < 0.2 and -0.1 < got - key < PASS_S + 0.3
        check(ok, f"{name}: key at {key:.2f} s, heard at "
              + (f"{got:.3f} s" if got is not None else "never") + f" (the pass after it begins at {want:.3f} s)")
    end = heard(last)
    check(abs(end - keys[3]) < 0.2, f"silent after the ending key at {keys[3]:.2f} s: the sound ends at {end:.3f} s")


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
