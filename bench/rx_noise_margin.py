#!/usr/bin/python3
"""The character gate's margin on noise, from RxNoiseCalibration's output.

A Gumbel (extreme-value) law is fitted by maximum likelihood to each file's
strongest character framing (the lesser of its peak and its contrast, decoded or
not). No character is shown below the gate, and "signal found" needs code evidence
of 4 over it, so the chance that one file passes the gate bounds the false alarm
from above. Prints the fit, that chance, and the level noise reaches in one file
of 1000, and the chance that one character alone carries the evidence:
  build/bench/RxNoiseCalibration 100 600 | bench/rx_noise_margin.py [GATE]
"""
import math
import re
import sys

gate = float(sys.argv[1]) if len(sys.argv) > 1 else 1.5
x = [float(m.group(1)) for m in (re.search(r"strongest (\S+)", line) for line in sys.stdin) if m]
if len(x) < 5:
    sys.exit("rx_noise_margin: need at least five files")
n = len(x)
mean = sum(x) / n
sd = math.sqrt(sum((v - mean) ** 2 for v in x) / (n - 1))
beta = sd * math.sqrt(6) / math.pi  # moments first, then the likelihood's fixed point
for _ in range(200):
    w = [math.exp(-(v - mean) / beta) for v in x]
    new = mean - sum(v * wi for v, wi in zip(x, w)) / sum(w)
    if abs(new - beta) < 1e-12:
        break
    beta = new
mu = -beta * math.log(sum(math.exp(-v / beta) for v in x) / n)
def tail(level):  # chance one file's strongest framing reaches level
    return -math.expm1(-math.exp(-(level - mu) / beta))
q1000 = mu - beta * math.log(-math.log(1 - 1e-3))
print("files %d, strongest framing: mean %.3f, largest %.3f" % (n, mean, max(x)))
print("Gumbel fit: location %.3f, scale %.4f" % (mu, beta))
print("one file in 1000 reaches %.3f; the gate %.2f is %.1f scale units above it" % (q1000, gate, (gate - q1000) / beta))
print("chance a ten-minute file passes the gate: %.2g (target 1e-3)" % tail(gate))
# One character alone makes the evidence only at the gate plus 4.
print("chance one character alone gives evidence 4 (reaches %.1f): %.2g" % (gate + 4, tail(gate + 4)))
