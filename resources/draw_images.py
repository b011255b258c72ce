#!/usr/bin/env python3
"""Draw the program's pictures from plain geometry and write them to disk.

Every image shipped with the program is produced here; edit the drawing code
and rerun `python3 resources/draw_images.py` (from any directory) to refresh
them.  Standard library only, and the output is byte-for-byte deterministic.
"""

import math
import struct
import zlib
from array import array
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SS = 4  # anti-aliasing: SS x SS samples per pixel


# ---- Colours and paints ----

def rgb(hex_code, alpha=1.0):
    """'#RRGGBB' -> (r, g, b, alpha) with alpha in 0..1."""
    h = hex_code.lstrip('#')
    return (int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16), alpha)


def linear_gradient(p0, p1, stops):
    """Paint function with colour stops [(t, colour), ...] along p0 -> p1."""
    (x0, y0), (x1, y1) = p0, p1
    dx, dy = x1 - x0, y1 - y0
    inv = 1.0 / (dx * dx + dy * dy)

    def paint(x, y):
        t = min(1.0, max(0.0, ((x - x0) * dx + (y - y0) * dy) * inv))
        for (ta, ca), (tb, cb) in zip(stops, stops[1:]):
            if t <= tb:
                u = (t - ta) / (tb - ta)
                return tuple(a + (b - a) * u for a, b in zip(ca, cb))
        return stops[-1][1]
    return paint


# ---- Shapes ----
# A shape is a list of closed polygons filled with the non-zero winding rule.
# Solid parts wind one way and holes the other, so shapes combine by simply
# concatenating their lists.

def _orient(points, solid=True):
    pts = list(points)
    area = sum(xa * yb - xb * ya
               for (xa, ya), (xb, yb) in zip(pts, pts[1:] + pts[:1]))
    return pts if (area > 0) == solid else pts[::-1]


def arc_points(cx, cy, rx, ry, a0, a1):
    """Points along an elliptical arc; angles in degrees, clockwise on screen."""
    r = max(rx, ry, 0.5)
    sweep = math.radians(a1 - a0)
    n = max(4, math.ceil(abs(sweep) * math.sqrt(r / 0.16)))  # < 0.02 px error
    return [(cx + rx * math.cos(math.radians(a0) + sweep * i / n),
             cy + ry * math.sin(math.radians(a0) + sweep * i / n))
            for i in range(n + 1)]


def polygon(points):
    return [_orient(points)]


def ellipse(cx, cy, rx, ry=None):
    return [_orient(arc_points(cx, cy, rx, rx if ry is None else ry, 0, 360)[:-1])]


def rounded_rect(x0, y0, x1, y1, r):
    r = max(0.0, min(r, (x1 - x0) / 2, (y1 - y0) / 2))
    pts = []
    for cx, cy, a in ((x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90),
                      (x0 + r, y0 + r, 180), (x1 - r, y0 + r, 270)):
        pts += arc_points(cx, cy, r, r, a, a + 90)
    return [_orient(pts)]


def rounded_rect_outline(x0, y0, x1, y1, r, width):
    h = width / 2
    outer = rounded_rect(x0 - h, y0 - h, x1 + h, y1 + h, r + h)[0]
    inner = rounded_rect(x0 + h, y0 + h, x1 - h, y1 - h, r - h)[0]
    return [outer, _orient(inner, solid=False)]


def line(x0, y0, x1, y1, width, caps=True):
    """A thick straight line, with round caps unless told otherwise."""
    length = math.hypot(x1 - x0, y1 - y0) or 1.0
    nx, ny = (y0 - y1) / length * width / 2, (x1 - x0) / length * width / 2
    shape = polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny),
                     (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])
    if caps:
        shape += ellipse(x0, y0, width / 2) + ellipse(x1, y1, width / 2)
    return shape


def polyline(points, width):
    """Connected thick lines; the round caps double as round joins."""
    shape = []
    for (xa, ya), (xb, yb) in zip(points, points[1:]):
        shape += line(xa, ya, xb, yb, width)
    return shape


def arc(cx, cy, r, a0, a1, width, caps=True):
    """A thick circular arc from angle a0 to a1 (degrees, clockwise)."""
    h = width / 2
    outer = arc_points(cx, cy, r + h, r + h, a0, a1)
    inner = arc_points(cx, cy, r - h, r - h, a0, a1)
    shape = polygon(outer + inner[::-1])
    if caps:
        for a in (a0, a1):
            shape += ellipse(cx + r * math.cos(math.radians(a)),
                             cy + r * math.sin(math.radians(a)), h)
    return shape


# ---- Canvas ----

class Canvas:
    """RGBA image kept as premultiplied floats (colour 0..255, alpha 0..1).

    `matte` is the colour stored in fully transparent pixels; giving a
    single-colour icon its own colour there keeps scaled edges clean.
    """

    def __init__(self, width, height, matte=(0, 0, 0)):
        self.width, self.height = width, height
        self.matte = bytes(matte)
        self.px = array('d', bytes(8 * 4 * width * height))

    def blend(self, x, y, colour, coverage=1.0):
        """Composite a straight-alpha colour over pixel (x, y)."""
        r, g, b, a = colour
        a *= coverage
        if a <= 0.0:
            return
        px, i, k = self.px, 4 * (y * self.width + x), 1.0 - a
        px[i] = r * a + px[i] * k
        px[i + 1] = g * a + px[i + 1] * k
        px[i + 2] = b * a + px[i + 2] * k
        px[i + 3] = a + px[i + 3] * k

    def fill(self, shape, paint):
        """Fill a shape with a colour or paint(x, y) function, anti-aliased."""
        edges = []
        for poly in shape:
            for (xa, ya), (xb, yb) in zip(poly, poly[1:] + poly[:1]):
                if ya != yb:
                    edges.append((xa, ya, xb, yb, 1) if ya < yb
                                 else (xb, yb, xa, ya, -1))
        if not edges:
            return
        top = max(0, math.floor(min(e[1] for e in edges)))
        bottom = min(self.height, math.ceil(max(e[3] for e in edges)))
        for y in range(top, bottom):
            active = [e for e in edges if e[1] < y + 1 and e[3] > y]
            cover = {}  # pixel column -> number of samples inside the shape
            for j in range(SS):
                sy = y + (j + 0.5) / SS
                hits = sorted((xa + (sy - ya) * (xb - xa) / (yb - ya), d)
                              for xa, ya, xb, yb, d in active if ya <= sy < yb)
                winding, start = 0, 0.0
                for x, d in hits:
                    if winding == 0:
                        start = x
                    winding += d
                    if winding == 0:
                        self._add_span(cover, start, x)
            for x, n in cover.items():
                colour = paint(x + 0.5, y + 0.5) if callable(paint) else paint
                self.blend(x, y, colour, n / (SS * SS))

    def _add_span(self, cover, x0, x1):
        # Sample k sits at (k + 0.5) / SS; count those with x0 <= x < x1.
        k0 = max(0, math.ceil(x0 * SS - 0.5))
        k1 = min(self.width * SS, math.ceil(x1 * SS - 0.5))
        while k0 < k1:
            p = k0 // SS
            stop = min(k1, (p + 1) * SS)
            cover[p] = cover.get(p, 0) + stop - k0
            k0 = stop

    def shade(self, paint, box=None):
        """Blend paint(x, y) (which may return None) over a box of pixels;
        for large soft effects whose paint computes its own smooth alpha."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, math.floor(x0)), max(0, math.floor(y0))
        x1, y1 = min(self.width, math.ceil(x1)), min(self.height, math.ceil(y1))
        for y in range(y0, y1):
            for x in range(x0, x1):
                colour = paint(x + 0.5, y + 0.5)
                if colour is not None:
                    self.blend(x, y, colour)

    def rows(self, alpha=True):
        """Yield 8-bit scanlines (RGBA, or RGB for opaque pictures)."""
        px, w = self.px, self.width
        for y in range(self.height):
            out = bytearray()
            for i in range(4 * y * w, 4 * (y + 1) * w, 4):
                a = px[i + 3]
                if a > 0.0:
                    out += bytes((_byte(px[i] / a), _byte(px[i + 1] / a),
                                  _byte(px[i + 2] / a)))
                else:
                    out += self.matte
                if alpha:
                    out.append(_byte(a * 255))
            yield bytes(out)


def _byte(v):
    return max(0, min(255, int(v + 0.5)))


# ---- File formats ----

def png_bytes(canvas, alpha=True):
    """Encode a canvas as PNG, choosing a simple filter for each row."""
    def chunk(tag, data):
        return (struct.pack('>I', len(data)) + tag + data +
                struct.pack('>I', zlib.crc32(tag + data) & 0xFFFFFFFF))

    bpp = 4 if alpha else 3
    raw, prev = bytearray(), None
    for row in canvas.rows(alpha):
        prev = prev or bytes(len(row))
        sub = bytes((a - b) & 255 for a, b in zip(row, bytes(bpp) + row[:-bpp]))
        up = bytes((a - b) & 255 for a, b in zip(row, prev))
        # Keep the filter whose bytes are closest to zero: they compress best.
        ftype, data = min(((0, row), (1, sub), (2, up)),
                          key=lambda o: sum(min(v, 256 - v) for v in o[1]))
        raw.append(ftype)
        raw += data
        prev = row
    header = struct.pack('>IIBBBBB', canvas.width, canvas.height, 8,
                         6 if alpha else 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def ico_bytes(images):
    """Windows icon file holding PNG-encoded images [(size, png), ...]."""
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, blobs = b'', b''
    for size, data in images:
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0,
                               1, 32, len(data), offset + len(blobs))
        blobs += data
    return head + entries + blobs


def save(relative_path, data):
    path = ROOT / relative_path
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    print(f'wrote {relative_path} ({len(data)} bytes)')


# ---- The pictures ----

def draw_down_arrow():
    """Small grey drop-down indicator."""
    grey = rgb('#8A8A8A')
    c = Canvas(16, 16, matte=grey[:3])
    c.fill(polygon([(3, 5), (13, 5), (8, 11)]), grey)
    return c


def draw_headset():
    """White headset outline for the customer-service button."""
    white, w = rgb('#FFFFFF'), 2.2
    c = Canvas(32, 32, matte=white[:3])
    shape = arc(16, 16, 10.5, 180, 360, w, caps=False)        # headband
    shape += rounded_rect_outline(2.6, 15, 8.4, 24, 2.2, w)   # left ear cup
    shape += rounded_rect_outline(23.6, 15, 29.4, 24, 2.2, w)  # right ear cup
    shape += arc(20, 21, 6.5, 32, 90, w * 0.9)                 # microphone boom
    shape += line(17.2, 27.5, 19.8, 27.5, 3.4)                 # microphone tip
    c.fill(shape, white)
    return c


ICON_SIZES = (16, 32, 48, 64, 128, 256)


def draw_helper_icon(size):
    """Application icon: a download arrow dropping into a tray on a blue tile.

    Laid out on a 256-unit grid and scaled.  Small sizes use a bolder,
    roomier layout so they stay legible.  At every size the tile's sides,
    the strokes' straight edges and the arrow head's top fall on whole
    pixels, so the icon is sharp rather than smeared; below 48 px the
    strokes end square instead of round, as a round end only blurs there.
    """
    c = Canvas(size, size)
    s = size / 256
    # margin, stroke, shaft (y0, y1), head (half width, y, tip), tray box
    margin, w, shaft, head, tray = (
        (16, 24, (50, 120), (44, 110, 160), (58, 148, 198, 196)) if size >= 48
        else (8, 32, (52, 100), (52, 92, 144), (48, 160, 208, 208)))
    round_ends = size >= 48
    mid = size / 2  # the arrow's axis; every icon size is even

    def edge(v):
        """A position in grid units, on the nearest pixel boundary."""
        return math.floor(v * s + 0.5)

    # An even stroke width keeps both edges of the centred shaft on pixels.
    width = max(2, 2 * math.floor(w * s / 2 + 0.5))

    def stroke_centre(v):
        """Where a stroke centred near v goes so that its sides are sharp."""
        return edge(v - w / 2) + width / 2

    lo = max(1, edge(margin))
    hi = size - lo
    c.fill(rounded_rect(lo, lo, hi, hi, 54 * s),
           linear_gradient((0, lo), (0, hi), [(0.0, rgb('#45A0FF')),
                                              (0.5, rgb('#1473E6')),
                                              (1.0, rgb('#0A58C4'))]))

    half, top, tip = head
    left, upper, right, bottom = tray
    # The head is outlined with round corners of radius r; its outer top
    # edge and its outer sides sit on pixel boundaries.
    r = 5 * s
    head_top = edge(top - 5) + r
    head_half = mid - edge(128 - half - 5) - r
    tip_y = tip * s
    cap = width / 2 if round_ends else 0
    shaft_top = edge(shaft[0] - w / 2) + cap
    shape = line(mid, shaft_top, mid, head_top, width, caps=round_ends)
    arrow_head = [(mid - head_half, head_top), (mid + head_half, head_top),
                  (mid, tip_y)]
    shape += polygon(arrow_head) + polyline(arrow_head + arrow_head[:1], 2 * r)

    tray_left = stroke_centre(left)
    tray_right = size - tray_left
    tray_bottom = stroke_centre(bottom)
    tray_top = edge(upper - w / 2) + cap
    if round_ends:
        shape += polyline([(tray_left, tray_top), (tray_left, tray_bottom),
                           (tray_right, tray_bottom), (tray_right, tray_top)],
                          width)
    else:
        # Square ends and corners: three whole-pixel rectangles.
        h = width / 2
        shape += polygon([(tray_left - h, tray_top), (tray_left + h, tray_top),
                          (tray_left + h, tray_bottom - h),
                          (tray_left - h, tray_bottom - h)])
        shape += polygon([(tray_right - h, tray_top), (tray_right + h, tray_top),
                          (tray_right + h, tray_bottom - h),
                          (tray_right - h, tray_bottom - h)])
        shape += polygon([(tray_left - h, tray_bottom - h),
                          (tray_right + h, tray_bottom - h),
                          (tray_right + h, tray_bottom + h),
                          (tray_left - h, tray_bottom + h)])
    c.fill(shape, rgb('#FFFFFF'))
    return c


def draw_product_icon():
    """Demo product icon: a 'V' monogram on a teal-to-violet disc."""
    c = Canvas(64, 64)
    c.fill(ellipse(32, 32, 30.5),
           linear_gradient((10, 6), (54, 58), [(0.0, rgb('#16B9AC')),
                                                (1.0, rgb('#7A48E3'))]))
    c.fill(arc(32, 32, 27, 0, 360, 1.2, caps=False), rgb('#FFFFFF', 0.25))
    c.fill(line(19.5, 19, 32, 46, 5) + line(45, 18, 32, 46, 8.5), rgb('#FFFFFF'))
    c.fill(ellipse(46.5, 47, 2.4), rgb('#FFFFFF', 0.85))
    return c


def soft_disc(cx, cy, r, colour, feather):
    """Paint for a translucent disc whose edge fades over `feather` pixels."""
    *tint, alpha = colour

    def paint(x, y):
        t = min(1.0, (r - math.hypot(x - cx, y - cy)) / feather + 0.5)
        return (*tint, alpha * t * t * (3 - 2 * t)) if t > 0 else None
    reach = r + feather
    return paint, (cx - reach, cy - reach, cx + reach, cy + reach)


def wave(base, amplitude, period, phase, colour):
    """Paint for the area below a gentle sine wave, edge anti-aliased."""
    *tint, alpha = colour

    def paint(x, y):
        edge = base + amplitude * math.sin(2 * math.pi * x / period + phase)
        t = min(1.0, y - edge + 0.5)
        return (*tint, alpha * t) if t > 0 else None
    return paint, (0, base - amplitude - 1, 1e9, 1e9)


def draw_background():
    """Calm backdrop for the demo product's window."""
    c = Canvas(1200, 700)
    c.shade(linear_gradient((0, 0), (1200, 700), [
        (0.0, rgb('#E4EFFD')), (0.55, rgb('#D5E3F9')), (1.0, rgb('#DED4F4'))]))
    for paint, box in (
            soft_disc(1060, 90, 280, rgb('#FFFFFF', 0.40), 140),
            soft_disc(140, 640, 340, rgb('#C6B8F0', 0.25), 170),
            soft_disc(840, 660, 230, rgb('#A9C8F4', 0.22), 130),
            soft_disc(520, -60, 220, rgb('#FFFFFF', 0.25), 120),
            wave(560, 26, 1500, 0.6, rgb('#FFFFFF', 0.18)),
            wave(610, 22, 1100, 2.4, rgb('#C9BDF2', 0.16))):
        c.shade(paint, box)
    return c


def main():
    save('resources/images/down.png', png_bytes(draw_down_arrow()))
    save('resources/images/custom_service_btn_icon.png',
         png_bytes(draw_headset()))
    icons = {n: png_bytes(draw_helper_icon(n)) for n in ICON_SIZES}
    save('resources/images/velmora-helper.png', icons[256])
    for n in ICON_SIZES:
        save(f'resources/icons/hicolor/{n}x{n}/apps/velmora-helper.png', icons[n])
    save('resources/velmora-helper.ico',
         ico_bytes([(n, icons[n]) for n in (16, 32, 48, 256)]))
    save('demo/velmora/images/icon.png', png_bytes(draw_product_icon()))
    save('demo/velmora/images/background.png',
         png_bytes(draw_background(), alpha=False))


if __name__ == '__main__':
    main()
