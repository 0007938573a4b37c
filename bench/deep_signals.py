#!/usr/bin/python3
"""Signals for the deep search's benchmarks, made outside the project's own code.

  deep_signals.py fool KIND SECONDS SNR SEED OUT.wav
      Something that is not emesig's pattern, in white noise at SNR dB in 2500 Hz
      (the noise kinds have no signal; SNR then sets a hum's level over the noise):
      chips90 chips180  random chips at emesig's chip rate on its carrier
      othercode         another 63-chip code keyed at random in emesig's framing's place
      morse  ook        Morse, and on-off keying at the 8.90 s pair period
      white pink hum wanderhum   noise alone, or with mains hum (steady, or wandering
                        +-0.02 Hz), the carrier offset drawn from the seed
  deep_signals.py peer IN.wav OUT.wav SNR SEED [SPREAD_HZ]
      emesig's recording through GNU Radio's channel model (gr-channels): a carrier
      offset within +-150 Hz, a drift within +-2 Hz/min and a card clock within
      +-200 ppm drawn from the seed, white noise at SNR dB in 2500 Hz, and with
      SPREAD_HZ a fading of that Doppler spread (its Jakes model). Prints what it drew.
"""
import sys
import wave

import numpy as np

RATE = 12000
CARRIER = 15385.0 / 16  # emesig's carrier, Hz
CHIP = 128 / 15385.0  # seconds
NOISE_BAND = 2500.0


def write(path, x, rate):
    x = np.asarray(x, dtype=np.float64)
    x = 0.25 * x / max(1e-12, np.max(np.abs(x)))
    pcm = np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(int(rate))
        w.writeframes(pcm.tobytes())


def read(path):
    with wave.open(path, "rb") as w:
        raw = w.readframes(w.getnframes())
        rate = w.getframerate()
        width = w.getsampwidth()
    if width == 1:
        x = (np.frombuffer(raw, dtype=np.uint8).astype(np.float64) - 128) / 128
    else:
        x = np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768
    return x, rate


def noise_for(signal_power, snr_db, n, rng, rate):
    # White noise whose power in 2500 Hz is the signal's over 10^(snr/10).
    sigma2 = signal_power * (rate / 2) / NOISE_BAND / 10 ** (snr_db / 10)
    return rng.normal(0, np.sqrt(sigma2), n)


def pink(n, rng):
    spectrum = np.fft.rfft(rng.normal(0, 1, n))
    f = np.arange(len(spectrum))
    spectrum[1:] /= np.sqrt(f[1:])
    spectrum[0] = 0
    return np.fft.irfft(spectrum, n)


def hum(n, rng, wander):
    t = np.arange(n) / RATE
    mains = 50 + (0.02 * np.sin(2 * np.pi * t / rng.uniform(20, 60) + rng.uniform(0, 6.3)) if wander else 0)
    phase = 2 * np.pi * np.cumsum(mains) / RATE
    x = np.zeros(n)
    for h in range(1, 61):
        x += rng.uniform(0.3, 1) * np.cos(h * phase + rng.uniform(0, 2 * np.pi))
    return x


def chips_keyed(phases, offset_hz):
    # Each chip's phase (radians) held for a chip, on the carrier.
    n = int(len(phases) * CHIP * RATE)
    t = np.arange(n) / RATE
    k = np.minimum((t / CHIP).astype(int), len(phases) - 1)
    return np.cos(2 * np.pi * (CARRIER + offset_hz) * t + phases[k])


def m_sequence(taps):
    state, out = 0x3F, []
    for _ in range(63):
        out.append(state & 1)
        nxt = bin(state & taps).count("1") & 1
        state = (state >> 1) | (nxt << 5)
    return np.array(out)


def morse(seconds, offset_hz, rng):
    dot = 1.2 / rng.uniform(12, 25)
    t = np.arange(int(seconds * RATE)) / RATE
    gate = np.zeros(len(t))
    at = 0.0
    while at < seconds:
        for _ in range(rng.integers(1, 5)):
            length = dot * (3 if rng.random() < 0.4 else 1)
            gate[(t >= at) & (t < at + length)] = 1
            at += length + dot
        at += 2 * dot
    return gate * np.cos(2 * np.pi * (CARRIER + offset_hz) * t)


def fool(kind, seconds, snr, seed, out):
    rng = np.random.default_rng(seed)
    n = int(seconds * RATE)
    offset = rng.uniform(-150, 150)
    chips = int(seconds / CHIP) + 1
    if kind == "chips90":
        signal = chips_keyed(rng.integers(0, 2, chips) * (np.pi / 2) * rng.choice([-1, 1]), offset)
    elif kind == "chips180":
        signal = chips_keyed(rng.integers(0, 2, chips) * np.pi, offset)
    elif kind == "othercode":
        taps = [0b000011, 0b100111, 0b011011, 0b110011, 0b101101][seed % 5]
        code = m_sequence(taps) if seed % 2 else rng.integers(0, 2, 63)
        bits = np.repeat(rng.integers(0, 2, chips // 63 + 1), 63)[:chips]
        signal = chips_keyed((np.resize(code, chips) ^ bits) * (np.pi / 2), offset)
    elif kind == "morse":
        signal = morse(seconds, offset, rng)
    elif kind == "ook":
        t = np.arange(n) / RATE
        gate = (np.floor(t / (1070 * CHIP / 2)) % 2 == 0).astype(float)
        signal = gate * np.cos(2 * np.pi * (CARRIER + offset) * t)
    elif kind in ("white", "pink"):
        x = rng.normal(0, 1, n) if kind == "white" else pink(n, rng)
        write(out, x, RATE)
        return
    elif kind in ("hum", "wanderhum"):
        h = hum(n, rng, kind == "wanderhum")
        write(out, h + noise_for(np.mean(h**2), snr, n, rng, RATE), RATE)
        return
    else:
        raise SystemExit("unknown kind " + kind)
    signal = signal[:n]
    write(out, signal + noise_for(np.mean(signal**2), snr, len(signal), rng, RATE), RATE)


def analytic(x):
    spectrum = np.fft.fft(x)
    h = np.zeros(len(x))
    h[0] = 1
    h[1 : (len(x) + 1) // 2] = 2
    if len(x) % 2 == 0:
        h[len(x) // 2] = 1
    return np.fft.ifft(spectrum * h)


def peer(src, out, snr, seed, spread):
    from gnuradio import blocks, channels, gr

    rng = np.random.default_rng(seed)
    x, rate = read(src)
    offset, drift, ppm = rng.uniform(-150, 150), rng.uniform(-2, 2), rng.uniform(-200, 200)
    z = analytic(x)
    t = np.arange(len(z)) / rate
    z = z * np.exp(2j * np.pi * (offset * t + 0.5 * drift / 60 * t * t))
    active = np.abs(z) > 0.1 * np.max(np.abs(z))
    power = np.mean(np.real(z[active]) ** 2)
    sigma2 = power * (rate / 2) / NOISE_BAND / 10 ** (snr / 10)
    tb = gr.top_block()
    source = blocks.vector_source_c(z.astype(np.complex64).tolist(), False)
    chain = [source]
    if spread > 0:
        # Jakes' spectrum of maximum Doppler fD, its width 2 fD taken as the spread.
        chain.append(channels.fading_model(16, spread / 2 / rate, False, 0.0, int(seed)))
    # The card's clock: epsilon resamples by 1 + ppm; the noise is complex, its real
    # part holding half its power.
    chain.append(channels.channel_model(float(np.sqrt(2 * sigma2)), 0.0, 1.0 + ppm * 1e-6, [1.0 + 0j], int(seed)))
    sink = blocks.vector_sink_c()
    chain.append(sink)
    for a, b in zip(chain, chain[1:]):
        tb.connect(a, b)
    tb.run()
    y = np.real(np.array(sink.data()))
    write(out, y, rate)
    print(f"offset {offset:.3f} drift {drift:.3f} clock {ppm:.1f}")


def main(argv):
    if len(argv) >= 6 and argv[0] == "fool":
        fool(argv[1], float(argv[2]), float(argv[3]), int(argv[4]), argv[5])
    elif len(argv) >= 5 and argv[0] == "peer":
        peer(argv[1], argv[2], float(argv[3]), int(argv[4]), float(argv[5]) if len(argv) > 5 else 0.0)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
