#!/usr/bin/env python3
"""Writes the game's short sound clips as 16-bit mono 44.1 kHz WAV files.

    tools/make-sounds.py [OUTPUT_DIR]      (default: assets/sounds)

Standard library only; the output is the same on every run.
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 44100


def envelope(t, length, attack, decay):
    """Linear attack, exponential decay, and a short fade so the clip ends at zero."""
    if t < 0 or t >= length:
        return 0.0
    a = t / attack if t < attack else 1.0
    d = math.exp(-(t - attack) / decay) if t >= attack else 1.0
    fade = min(1.0, (length - t) / 0.005)
    return a * d * fade


def tone(t, freq, partials):
    """A sum of partials given as (frequency ratio, amplitude)."""
    return sum(amp * math.sin(2 * math.pi * freq * ratio * t) for ratio, amp in partials)


def click():
    """~40 ms soft tick: a damped high sine with a breath of filtered noise."""
    length = 0.040
    rng = random.Random(7)
    out, low = [], 0.0
    for i in range(int(RATE * length)):
        t = i / RATE
        low += 0.25 * (rng.uniform(-1, 1) - low)  # one-pole low-pass keeps the noise soft
        body = 0.8 * math.sin(2 * math.pi * 1800 * t) + 0.35 * low
        out.append(0.45 * envelope(t, length, 0.0008, 0.006) * body)
    return out


def join():
    """~300 ms rising two-note chime: E5 then A5, the second overlapping the first's tail."""
    length = 0.300
    partials = [(1, 1.0), (2, 0.25), (3, 0.08)]
    notes = [(0.000, 0.300, 659.25), (0.110, 0.190, 880.00)]
    out = []
    for i in range(int(RATE * length)):
        t = i / RATE
        s = 0.0
        for start, dur, freq in notes:
            lt = t - start
            s += envelope(lt, dur, 0.006, 0.09) * tone(lt, freq, partials)
        out.append(0.32 * s)
    return out


def turn():
    """~250 ms bright ding: a bell-like E6 with inharmonic upper partials that die first."""
    length = 0.250
    out = []
    for i in range(int(RATE * length)):
        t = i / RATE
        base = 1318.5
        s = math.sin(2 * math.pi * base * t) * math.exp(-t / 0.09)
        s += 0.35 * math.sin(2 * math.pi * base * 2.76 * t) * math.exp(-t / 0.04)
        s += 0.15 * math.sin(2 * math.pi * base * 5.40 * t) * math.exp(-t / 0.02)
        out.append(0.42 * envelope(t, length, 0.002, 10.0) * s)
    return out


def write(path, samples):
    peak = max(abs(s) for s in samples)
    if peak > 1.0:
        samples = [s / peak for s in samples]
    frames = b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    print(f"{path}: {len(samples) / RATE * 1000:.0f} ms, {os.path.getsize(path)} bytes")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "assets", "sounds")
    os.makedirs(out_dir, exist_ok=True)
    for name, make in (("click", click), ("join", join), ("turn", turn)):
        write(os.path.join(out_dir, name + ".wav"), make())


if __name__ == "__main__":
    main()
