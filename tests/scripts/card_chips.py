#!/usr/bin/python3
"""Checks a --wav recording of the keying chip by chip against the program's own writes.

Usage: card_chips.py CARD.wav REFERENCE.wav
  CARD.wav       what the card played in a live run
  REFERENCE.wav  a --fast run with the same keys, or later ones: what the program writes,
                 free of any timing of the host

Every 128-byte stretch of the ring (one chip at 8 cycles per chip) the card played is
classified by its bytes: a tone chip at 0, 90 or 180 degrees, silence, or none of them.
From the pass where the keying begins (the lead-in at ring position 0, after the 8-cycle
reversals) every chip must be the next one of the program's keying, in order: a chip that
is not is either stale (the bytes that stood there one pass earlier: the card lapped the
program) or wrong. Prints one line; exits 1 when a chip is not the program's.
"""
import sys
import wave

import numpy as np

CHIP = 128                  # bytes of one chip at 8 cycles per chip
PASS_CHIPS = 8192 // CHIP   # chips in one ring pass
PHASES = (0, 90, 180)


def chip_patterns():
    k = np.arange(16)
    cycle = np.round(127 * np.sin(2 * np.pi * k / 16) + 128).astype(np.uint8)
    return {p: cycle[(np.arange(CHIP) + int(round(16 * p / 360))) % 16] for p in PHASES}


def classify(card):
    """One label per whole chip: a phase, 's' for silence, '?' for none of them."""
    n = len(card) // CHIP
    blocks = card[:n * CHIP].reshape(n, CHIP)
    labels = np.full(n, "?", dtype=object)
    for phase, pattern in chip_patterns().items():
        labels[np.all(blocks == pattern, axis=1)] = phase
    labels[np.all(blocks == 128, axis=1)] = "s"
    return labels


def keying_start(labels):
    """The chip index where the keying begins: the first pass that starts with the lead-in
    (phase 0) after passes that start with the reversals' 180 degrees."""
    seen_reversals = False
    for start in range(0, len(labels) - 3, PASS_CHIPS):
        first = labels[start]
        if first == 180:
            seen_reversals = True
        elif seen_reversals and first == 0 and 90 in set(labels[start:start + PASS_CHIPS]):
            return start
    return None


def read_card(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype=np.uint8)


def compare(card, reference):
    """(keyed chips, stale chips, wrong chips, first bad chip's time in s or None)."""
    live, ref = classify(card), classify(reference)
    a, b = keying_start(live), keying_start(ref)
    if a is None or b is None:
        return None
    keyed = live[a:]
    want = ref[b:b + len(keyed)]
    if len(want) < len(keyed):
        raise SystemExit(f"card_chips: the reference keys {len(want)} chips, the run {len(keyed)}")
    bad = np.nonzero(keyed != want)[0]
    stale = [i for i in bad if a + i >= PASS_CHIPS and live[a + i - PASS_CHIPS] == keyed[i]]
    first = (a + bad[0]) * CHIP / (1e6 / 65) if len(bad) else None
    return len(keyed), len(stale), len(bad) - len(stale), first


def main():
    result = compare(read_card(sys.argv[1]), read_card(sys.argv[2]))
    if result is None:
        print("FAIL  no keying found in the card's recording")
        return 1
    keyed, stale, wrong, first = result
    ok = stale == 0 and wrong == 0
    where = "" if first is None else f", the first at {first:.3f} s of the card's output"
    print(("ok    " if ok else "FAIL  ") + f"every keyed chip is the program's: {keyed} chips, "
          f"{stale} stale, {wrong} wrong{where}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
