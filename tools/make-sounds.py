#!/usr/bin/env python3
"""Writes the game's short sound clips as 16-bit mono 44.1 kHz WAV files: the lobby's
click, join and turn, and the table's step, capture, home, dice, tick, win, loss and chips.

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



def glide(t, f0, f1, length):
    """Phase of a tone whose frequency slides linearly from f0 to f1 over length seconds."""
    t = min(t, length)
    return 2 * math.pi * (f0 * t + (f1 - f0) * t * t / (2 * length))


def step():
    """~70 ms wooden tok for each square a token steps on: two damped partials of a
    small wood block, falling a little in pitch, over a breath of noise."""
    length = 0.070
    rng = random.Random(11)
    out, low = [], 0.0
    for i in range(int(RATE * length)):
        t = i / RATE
        low += 0.35 * (rng.uniform(-1, 1) - low)
        body = math.sin(glide(t, 760, 620, length)) * math.exp(-t / 0.018)
        body += 0.45 * math.sin(glide(t, 1710, 1450, length)) * math.exp(-t / 0.008)
        body += 0.5 * low * math.exp(-t / 0.004)
        out.append(0.38 * envelope(t, length, 0.0006, 10.0) * body)
    return out


def capture():
    """~450 ms capture: a soft low bonk, then a whistle sliding down as the token goes home."""
    length = 0.450
    out = []
    for i in range(int(RATE * length)):
        t = i / RATE
        bonk = math.sin(glide(t, 190, 70, 0.16)) * envelope(t, 0.16, 0.002, 0.05)
        wt = t - 0.06
        whistle = 0.0
        if wt >= 0:
            vib = 0.004 * math.sin(2 * math.pi * 9 * wt)
            whistle = math.sin(glide(wt, 1100, 330, 0.39) + vib * 2 * math.pi * 100)
            whistle *= envelope(wt, 0.39, 0.02, 0.25) * (0.9 - 0.5 * wt / 0.39)
        out.append(0.55 * bonk + 0.3 * whistle)
    return out


def bell(t, freq, decay):
    """A bright, short bell: the fundamental and two quicker upper partials."""
    return (math.sin(2 * math.pi * freq * t) * math.exp(-t / decay)
            + 0.3 * math.sin(2 * math.pi * freq * 2.0 * t) * math.exp(-t / (decay * 0.5))
            + 0.12 * math.sin(2 * math.pi * freq * 3.01 * t) * math.exp(-t / (decay * 0.3)))


def home():
    """~650 ms arrival home: a quick rising C-E-G on bells."""
    length = 0.650
    notes = [(0.000, 1046.5), (0.080, 1318.5), (0.160, 1568.0)]
    out = []
    for i in range(int(RATE * length)):
        t = i / RATE
        s = 0.0
        for start, freq in notes:
            lt = t - start
            if lt >= 0:
                s += bell(lt, freq, 0.16 if start < 0.16 else 0.3) * min(1.0, lt / 0.003)
        out.append(0.3 * envelope(t, length, 0.001, 10.0) * s)
    return out


def dice():
    """~700 ms roll: a rattle of clicks that come further apart and fainter as the die
    settles, each a knock of noise with a ring of its own."""
    length = 0.700
    rng = random.Random(23)
    hits, t, gap = [], 0.0, 0.028
    while t < length - 0.06:
        hits.append((t, rng.uniform(1800, 3400), rng.uniform(0.6, 1.0) * (1 - 0.6 * t / length)))
        t += gap * rng.uniform(0.7, 1.3)
        gap *= 1.13
    out = [0.0] * int(RATE * length)
    noise = random.Random(29)
    for start, freq, level in hits:
        first = int(start * RATE)
        low = 0.0
        for k in range(int(0.03 * RATE)):
            if first + k >= len(out):
                break
            lt = k / RATE
            low += 0.5 * (noise.uniform(-1, 1) - low)
            ring = math.sin(2 * math.pi * freq * lt) * math.exp(-lt / 0.006)
            out[first + k] += level * (0.55 * ring + 0.45 * low * math.exp(-lt / 0.003))
    return [0.8 * envelope(i / RATE, length, 0.0005, 10.0) * s for i, s in enumerate(out)]


def chips():
    """~260 ms: a stake lands in the pot, two small coins clinking one after the other."""
    length = 0.260
    out = []
    for i in range(int(RATE * length)):
        t = i / RATE
        s = 0.5 * bell(t, 2637.0, 0.045) + (0.4 * bell(t - 0.07, 3136.0, 0.05) if t >= 0.07 else 0.0)
        out.append(0.5 * envelope(t, length, 0.001, 10.0) * s)
    return out


def tick():
    """500 ms loop for the local turn timer: one soft clock tick, then quiet, so looping
    it ticks twice a second. Starts and ends at zero, so the seam does not click."""
    length = 0.500
    out = []
    for i in range(int(RATE * length)):
        t = i / RATE
        s = math.sin(2 * math.pi * 2400 * t) * math.exp(-t / 0.004)
        s += 0.6 * math.sin(2 * math.pi * 1200 * t) * math.exp(-t / 0.007)
        out.append(0.38 * envelope(t, 0.04, 0.0008, 10.0) * s)
    return out


def soft_lead(t, freq, vibrato=0.0):
    """A round lead: odd partials like a soft square, with optional vibrato."""
    phase = 2 * math.pi * freq * t + vibrato * math.sin(2 * math.pi * 5.5 * t)
    return math.sin(phase) + 0.22 * math.sin(3 * phase) + 0.07 * math.sin(5 * phase)


def win():
    """~1.4 s win: a quick G-C-E run up to a held G with a sparkle of bells on top."""
    length = 1.400
    notes = [(0.00, 0.14, 783.99), (0.12, 0.14, 1046.5), (0.24, 0.14, 1318.5), (0.36, 1.04, 1568.0)]
    sparkle = [(0.40, 3136.0), (0.52, 2637.0), (0.64, 3520.0), (0.76, 4186.0)]
    out = []
    for i in range(int(RATE * length)):
        t = i / RATE
        s = 0.0
        for start, dur, freq in notes:
            lt = t - start
            if 0 <= lt < dur:
                held = dur > 0.5
                s += soft_lead(lt, freq, 0.25 * min(1.0, lt / 0.3) if held else 0.0) * \
                    envelope(lt, dur, 0.008, 0.5 if held else 0.2)
        for start, freq in sparkle:
            lt = t - start
            if lt >= 0:
                s += 0.25 * math.sin(2 * math.pi * freq * lt) * math.exp(-lt / 0.12) * min(1.0, lt / 0.002)
        out.append(0.3 * min(1.0, (length - t) / 0.01) * s)
    return out


def loss():
    """~1.2 s loss: three gentle notes stepping down and a last one that wobbles and fades."""
    length = 1.200
    notes = [(0.00, 0.22, 392.00), (0.22, 0.22, 369.99), (0.44, 0.22, 349.23), (0.66, 0.54, 329.63)]
    out = []
    for i in range(int(RATE * length)):
        t = i / RATE
        s = 0.0
        for start, dur, freq in notes:
            lt = t - start
            if 0 <= lt < dur:
                last = dur > 0.3
                s += soft_lead(lt, freq, 0.6 * min(1.0, lt / 0.15) if last else 0.0) * \
                    envelope(lt, dur, 0.015, 0.3 if last else 0.15)
        out.append(0.36 * min(1.0, (length - t) / 0.01) * s)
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
    clips = (("click", click), ("join", join), ("turn", turn), ("step", step), ("capture", capture),
             ("home", home), ("dice", dice), ("tick", tick), ("win", win), ("loss", loss),
             ("chips", chips))
    for name, make in clips:
        write(os.path.join(out_dir, name + ".wav"), make())


if __name__ == "__main__":
    main()
