#!/usr/bin/env python3
# Writes the seed corpus: for every entry an input that opens the display and
# then calls that entry among others, plus a few inputs of seeded random
# bytes. The fuzzer reads one byte for each choice of at most 256 values
# (see tests/call_player.h): a step starts with a byte whose value mod 64 is
# not 0 and the entry index mod 52.
import os
import random

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
rng = random.Random(1024768)
for entry in range(52):
    start = bytes([1, 1])  # the display open with a ScaleTable for scale 4
    steps = b""
    for k in range(6):
        e = entry if k % 2 == 0 else rng.randrange(52)
        steps += bytes([1 + rng.randrange(63), e]) + bytes(rng.randrange(256) for _ in range(24))
    with open(os.path.join(here, "entry%02d" % entry), "wb") as f:
        f.write(start + steps)
for n in range(12):
    with open(os.path.join(here, "random%02d" % n), "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(rng.choice([64, 256, 1024]))))
