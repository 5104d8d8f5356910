/*
 * Decodes a GIF into one full ARGB canvas per frame. decodeGif() walks the blocks through a
 * Reader, lzw() turns a frame's data into colour indices, and these are painted onto a canvas that
 * carries over from frame to frame. Running out of data sets a flag in the Reader that stays set,
 * so the loops check it instead of every single read.
 */
#include "platform/ads_gif.h"

#include <array>

namespace platform {

namespace {

// Codes are at most 12 bits wide, hence 4096 table entries.
constexpr int kMaxCodes = 4096;

// `at_` never passes the end, which keeps the subtraction in has() from wrapping. A read past the
// end gives 0 and clears `ok_` for good.
class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool has(std::size_t n) const { return n <= b_.size() - at_; }
    std::uint8_t byte() { return has(1) ? static_cast<std::uint8_t>(b_[at_++]) : (ok_ = false, std::uint8_t{0}); }
    unsigned le16() {
        const unsigned lo = byte();
        return lo | static_cast<unsigned>(byte()) << 8;
    }
    void skip(std::size_t n) {
        if (has(n)) at_ += n;
        else ok_ = false, at_ = b_.size();
    }
    // The sub-blocks that follow, appended to `out` (or dropped without one).
    void subBlocks(std::vector<std::uint8_t>* out) {
        // Each block is a length byte and that many bytes; length 0 ends the run. A block cut
        // short is dropped whole, but the blocks before it stay in `out`.
        while (ok_) {
            const std::uint8_t len = byte();
            if (!ok_ || len == 0) return;
            if (!has(len)) {
                ok_ = false;
                return;
            }
            if (out) out->insert(out->end(), b_.begin() + static_cast<std::ptrdiff_t>(at_),
                                 b_.begin() + static_cast<std::ptrdiff_t>(at_ + len));
            at_ += len;
        }
    }
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ >= b_.size(); }

private:
    std::string_view b_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

using Palette = std::vector<std::uint32_t>;

Palette readPalette(Reader& r, unsigned flags) {
    Palette p;
    if (!(flags & 0x80)) return p;
    // The low three bits code the size: 0 means 2 colours, 7 means 256.
    const std::size_t count = std::size_t{2} << (flags & 7);
    p.reserve(count);
    for (std::size_t i = 0; i < count && r.ok(); ++i) {
        const std::uint32_t red = r.byte(), green = r.byte(), blue = r.byte();
        p.push_back(0xFF000000u | red << 16 | green << 8 | blue);
    }
    return p;
}

// LZW codes to colour indices; stops at the end code, at `limit` indices, or at a code that cannot be.
std::vector<std::uint8_t> lzw(const std::vector<std::uint8_t>& data, unsigned minCodeSize, std::size_t limit) {
    // The caller must keep `minCodeSize` within 2 to 8, so that literals fit a byte and the tables
    // hold them. Each string is stored as its last index (`suffix`) and the code of the rest
    // (`prefix`); `first` saves walking the chain for its first index.
    std::vector<std::uint8_t> out;
    out.reserve(limit);
    std::array<std::uint16_t, kMaxCodes> prefix{};
    std::array<std::uint8_t, kMaxCodes> suffix{}, first{};
    std::array<std::uint8_t, kMaxCodes> stack{};
    // With `minCodeSize` 2 the literals are 0 to 3, clear is 4, end is 5, new strings start at 6
    // and codes start 3 bits wide.
    const unsigned clear = 1u << minCodeSize, end = clear + 1;
    for (unsigned i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<std::uint8_t>(i);
    unsigned size = minCodeSize + 1, next = clear + 2;
    int prev = -1;
    std::uint32_t acc = 0;
    unsigned bits = 0;
    std::size_t at = 0;
    while (out.size() < limit) {
        // Codes are packed from the low bit up. At most 11 bits are left over when a byte is
        // added, so `acc` never holds more than 19.
        while (bits < size && at < data.size()) {
            acc |= static_cast<std::uint32_t>(data[at++]) << bits;
            bits += 8;
        }
        if (bits < size) break;
        const unsigned code = acc & ((1u << size) - 1);
        acc >>= size;
        bits -= size;
        if (code == clear) {
            size = minCodeSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end) break;
        unsigned walk;
        std::size_t depth = 0;
        // The first code after a clear has no string before it, so it must be a literal and
        // defines no entry.
        if (prev < 0) {
            if (code >= clear) break;
            out.push_back(static_cast<std::uint8_t>(code));
            prev = static_cast<int>(code);
            continue;
        }
        if (code < next) {
            walk = code;
        } else if (code == next && next < kMaxCodes) {
            // The code being defined: the last string and its own first index.
            stack[depth++] = first[static_cast<unsigned>(prev)];
            walk = static_cast<unsigned>(prev);
        } else {
            break;
        }
        const std::uint8_t head = first[walk];
        // The chain runs from the last index to the first, so the stack turns it round before
        // output. It ends because a prefix is always a smaller code than its entry.
        while (walk >= clear && depth < stack.size()) {
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        if (depth < stack.size()) stack[depth++] = static_cast<std::uint8_t>(walk);
        while (depth > 0 && out.size() < limit) out.push_back(stack[--depth]);
        // The new entry is the previous string plus the first index of this one. Codes widen as
        // soon as the next entry needs it: from 3 to 4 bits when `next` reaches 8. A full table
        // stays as it is until a clear code.
        if (next < kMaxCodes) {
            prefix[next] = static_cast<std::uint16_t>(prev);
            suffix[next] = head;
            first[next] = first[static_cast<unsigned>(prev)];
            ++next;
            if (next == (1u << size) && size < 12) ++size;
        }
        prev = static_cast<int>(code);
    }
    return out;
}

// Row `i` of an interlaced frame of `h` rows, in drawing order.
unsigned interlacedRow(unsigned i, unsigned h) {
    static constexpr unsigned start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        // Counts the rows of each pass. With h = 10 the passes hold 2, 1, 2 and 5 rows, so i = 3
        // skips the first two passes and lands on row 2.
        const unsigned rows = h > start[pass] ? (h - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (i < rows) return start[pass] + i * step[pass];
        i -= rows;
    }
    return h;
}

}  // namespace

std::optional<GifImage> decodeGif(std::string_view bytes, long long maxPixels) {
    // 13 bytes are the signature and the screen descriptor, so the reads up to the palette cannot
    // fail.
    if (bytes.size() < 13 || (bytes.substr(0, 6) != "GIF87a" && bytes.substr(0, 6) != "GIF89a")) return std::nullopt;
    Reader r(bytes);
    r.skip(6);
    GifImage image;
    image.width = static_cast<int>(r.le16());
    image.height = static_cast<int>(r.le16());
    const unsigned flags = r.byte();
    r.skip(2);
    const long long canvasPixels = static_cast<long long>(image.width) * image.height;
    // Checked before the canvas is allocated.
    if (canvasPixels <= 0 || canvasPixels > maxPixels) return std::nullopt;
    const Palette global = readPalette(r, flags);
    std::vector<std::uint32_t> canvas(static_cast<std::size_t>(canvasPixels), 0u);
    // These come from a control extension and hold for the next frame only; the end of the loop
    // resets them.
    int disposal = 0, transparent = -1;
    double delay = 0;
    long long made = 0;
    while (r.ok() && !r.atEnd()) {
        const std::uint8_t kind = r.byte();
        if (kind == 0x3B) break;
        if (kind == 0x21) {
            const std::uint8_t label = r.byte();
            if (label == 0xF9) {
                std::vector<std::uint8_t> gce;
                r.subBlocks(&gce);
                if (gce.size() >= 4) {
                    disposal = (gce[0] >> 2) & 7;
                    transparent = (gce[0] & 1) ? gce[3] : -1;
                    // The delay is in hundredths of a second, low byte first: bytes 10 and 0 give
                    // 0.1 s.
                    delay = (gce[1] | gce[2] << 8) / 100.0;
                }
            } else {
                r.subBlocks(nullptr);
            }
            continue;
        }
        if (kind != 0x2C) break;
        const unsigned left = r.le16(), top = r.le16(), w = r.le16(), h = r.le16();
        const unsigned local = r.byte();
        const Palette localPalette = readPalette(r, local);
        const unsigned minCodeSize = r.byte();
        std::vector<std::uint8_t> data;
        r.subBlocks(&data);
        // A frame whose data was cut short is still drawn from what arrived; the failed reader
        // then ends the loop.
        if (!r.ok() && data.empty()) break;
        if (minCodeSize < 2 || minCodeSize > 8) break;
        // Each frame costs a whole canvas, however small its own rectangle. On a 100 x 100 canvas
        // with `maxPixels` 25000, a third frame would make 30000, and the whole image is refused.
        if (made + canvasPixels > maxPixels) return std::nullopt;
        const Palette& palette = localPalette.empty() ? global : localPalette;
        const std::vector<std::uint8_t> indices = lzw(data, minCodeSize, static_cast<std::size_t>(w) * h);

        // Disposal 3 puts back the canvas from before this frame, so it is copied before drawing.
        const std::vector<std::uint32_t> before = disposal == 3 ? canvas : std::vector<std::uint32_t>{};
        for (std::size_t i = 0; i < indices.size(); ++i) {
            // `w` is not 0 here: an empty frame has a limit of 0 and so no indices.
            const unsigned col = static_cast<unsigned>(i % w);
            const unsigned row = (local & 0x40) ? interlacedRow(static_cast<unsigned>(i / w), h) : static_cast<unsigned>(i / w);
            const unsigned x = left + col, y = top + row;
            const unsigned index = indices[i];
            // Pixels off the canvas, transparent ones, or colours the palette lacks leave what is there.
            if (x >= static_cast<unsigned>(image.width) || y >= static_cast<unsigned>(image.height)) continue;
            if (static_cast<int>(index) == transparent || index >= palette.size()) continue;
            canvas[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x] = palette[index];
        }
        // Stored before disposal, which only affects what the next frame is drawn on.
        image.frames.push_back(GifFrame{canvas, delay});
        made += canvasPixels;
        if (disposal == 2) {
            for (unsigned y = top; y < top + h && y < static_cast<unsigned>(image.height); ++y)
                for (unsigned x = left; x < left + w && x < static_cast<unsigned>(image.width); ++x)
                    canvas[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x] = 0u;
        } else if (disposal == 3) {
            canvas = before;
        }
        disposal = 0;
        transparent = -1;
        delay = 0;
    }
    if (image.frames.empty()) return std::nullopt;
    return image;
}

}  // namespace platform
