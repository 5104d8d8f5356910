#!/usr/bin/env python3
"""Writes the local ad service's creatives: small looping animated GIFs, one per
placement, each also in a test form that carries a visible "TEST AD" mark, the
plain video's test form again as a lossless animated WebP, and the short jingle
the ads play (16-bit mono WAV).

    tools/make-ad-creatives.py [OUTPUT_DIR]      (default: server/ads)

The GIFs and the WAV need the standard library only (a GIF encoder of its own);
the WebP needs Pillow built with WebP (Debian: python3-pil, for /usr/bin/python3).
The output is the same on every run.
"""
import math
import os
import struct
import sys
import wave

WIDTH, HEIGHT = 120, 200
FRAMES = 12
FRAME_MS = 100

# 5x7 glyphs of the letters the creatives use.
GLYPHS = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'H': ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'W': ["10001", "10001", "10001", "10101", "10101", "11011", "10001"],
    'Y': ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    ' ': ["00000"] * 7,
}

# The palette: index 0 black, 1 white, 2 the test mark's red, then two ramps for the backdrops.
def palette(hue_a, hue_b):
    colours = [(0, 0, 0), (255, 255, 255), (214, 32, 48), (255, 196, 0)]
    for ramp in (hue_a, hue_b):
        for i in range(30):
            t = i / 29
            colours.append(tuple(int(c * (0.35 + 0.65 * t)) for c in ramp))
    while len(colours) < 128:
        colours.append((0, 0, 0))
    return colours


def lzw(indices, min_code_size):
    """GIF's variable-length LZW, packed into 255-byte sub-blocks."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code, size = end + 1, min_code_size + 1
    out, acc, bits = bytearray(), 0, 0

    def emit(code):
        nonlocal acc, bits
        acc |= code << bits
        bits += size
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    emit(clear)
    run = b''
    for i in indices:
        grown = run + bytes([i])
        if grown in table:
            run = grown
            continue
        emit(table[run])
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {bytes([k]): k for k in range(clear)}
            next_code, size = end + 1, min_code_size + 1
        run = bytes([i])
    if run:
        emit(table[run])
    emit(end)
    if bits:
        out.append(acc & 0xFF)
    blocks = bytearray()
    for at in range(0, len(out), 255):
        chunk = out[at:at + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks) + b'\x00'


def write_gif(path, frames, colours):
    depth = 7  # 128 colours
    data = bytearray(b'GIF89a')
    data += struct.pack('<HHBBB', WIDTH, HEIGHT, 0x80 | ((depth - 1) << 4) | (depth - 1), 0, 0)
    for c in colours:
        data += bytes(c)
    data += b'\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00'  # loop for ever
    for pixels in frames:
        data += b'\x21\xF9\x04\x04' + struct.pack('<H', FRAME_MS // 10) + b'\x00\x00'
        data += b'\x2C' + struct.pack('<HHHHB', 0, 0, WIDTH, HEIGHT, 0)
        data += bytes([depth]) + lzw(pixels, depth)
    data += b'\x3B'
    with open(path, 'wb') as f:
        f.write(data)


def text(pixels, message, cx, y, scale, colour):
    width = (len(message) * 6 - 1) * scale
    x0 = cx - width // 2
    for n, ch in enumerate(message):
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit != '1':
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        x, yy = x0 + (n * 6 + col) * scale + dx, y + row * scale + dy
                        if 0 <= x < WIDTH and 0 <= yy < HEIGHT:
                            pixels[yy * WIDTH + x] = colour


def frame(n, title, tagline, test):
    phase = n / FRAMES
    pixels = bytearray(WIDTH * HEIGHT)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            # A slow diagonal wave across the backdrop.
            v = 0.5 + 0.5 * math.sin((x + y) / 22.0 - phase * 2 * math.pi)
            pixels[y * WIDTH + x] = 4 + int(v * 29)
    # A marigold that turns: petals round a golden heart.
    cx, cy, r = WIDTH // 2, 92, 30
    for y in range(cy - r, cy + r + 1):
        for x in range(cx - r, cx + r + 1):
            dx, dy = x - cx, y - cy
            d = math.hypot(dx, dy)
            a = math.atan2(dy, dx) + phase * 2 * math.pi / 8
            edge = r * (0.78 + 0.22 * math.cos(8 * a))
            if d <= 10:
                pixels[y * WIDTH + x] = 2 if d > 8 else 3
            elif d <= edge:
                pixels[y * WIDTH + x] = 34 + int(29 * (1 - d / r))
    text(pixels, title, WIDTH // 2, 22, 2, 1)
    text(pixels, tagline, WIDTH // 2, 140, 1, 1)
    if test:
        # The test mark: a red band with white letters that cannot be missed.
        for y in range(160, 184):
            for x in range(WIDTH):
                pixels[y * WIDTH + x] = 2
        text(pixels, "TEST AD", WIDTH // 2, 165, 2, 1)
    return bytes(pixels)


CREATIVES = [
    # name, title, tagline, backdrop ramp, flower ramp
    ("rewarded", "LUDO", "WATCH TO WIN", (40, 90, 200), (255, 150, 20)),
    ("video", "MARIGOLD", "PLAY NOW", (30, 140, 90), (255, 120, 40)),
]


# The WebP's frames: every other one of the GIF's, the last held longer, so that the
# decoder's frame count, sizes and per-frame durations are all worth checking.
WEBP_FRAMES = range(0, FRAMES, 2)
WEBP_FRAME_MS = [FRAME_MS * 2] * (len(WEBP_FRAMES) - 1) + [FRAME_MS * 4]


def write_webp(path, frames, colours):
    try:
        from PIL import Image, features
    except ImportError:
        sys.exit('the WebP creative needs Pillow (Debian: python3-pil; run with /usr/bin/python3)')
    if not features.check('webp_anim'):
        sys.exit('this Pillow cannot write animated WebP')
    flat = [v for c in colours for v in c]
    images = []
    for pixels in frames:
        image = Image.frombytes('P', (WIDTH, HEIGHT), pixels)
        image.putpalette(flat)
        images.append(image.convert('RGB'))
    # Lossless, so the pixels are the GIF's; fixed settings keep the bytes the same on every run.
    images[0].save(path, 'WEBP', save_all=True, append_images=images[1:], duration=WEBP_FRAME_MS, loop=0,
                   lossless=True, quality=100, method=4, minimize_size=False, allow_mixed=False)


def write_jingle(path, rate=22050):
    """A rising arpeggio of four soft plucks."""
    notes = [523.25, 659.25, 783.99, 1046.5]
    step, length = 0.16, 0.9
    frames = bytearray()
    for i in range(int(rate * length)):
        t = i / rate
        v = 0.0
        for n, f in enumerate(notes):
            start = n * step
            if t >= start:
                d = t - start
                v += math.sin(2 * math.pi * f * d) * math.exp(-d * 6) * 0.22
        v *= min(1.0, (length - t) / 0.02)
        frames += struct.pack('<h', int(max(-1.0, min(1.0, v)) * 32767))
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'server', 'ads')
    os.makedirs(out, exist_ok=True)
    for name, title, tagline, back, flower in CREATIVES:
        colours = palette(back, flower)
        for test in (False, True):
            frames = [frame(n, title, tagline, test) for n in range(FRAMES)]
            path = os.path.join(out, f"{name}{'_test' if test else ''}.gif")
            write_gif(path, frames, colours)
            print(path, os.path.getsize(path), 'bytes')
    name, title, tagline, back, flower = CREATIVES[1]
    path = os.path.join(out, f"{name}_test.webp")
    write_webp(path, [frame(n, title, tagline, True) for n in WEBP_FRAMES], palette(back, flower))
    print(path, os.path.getsize(path), 'bytes')
    path = os.path.join(out, 'jingle.wav')
    write_jingle(path)
    print(path, os.path.getsize(path), 'bytes')


if __name__ == '__main__':
    main()
