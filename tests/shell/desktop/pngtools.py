#!/usr/bin/env python3
# PNG writing without outside modules: a test picture, and X window dumps (xwd) as PNG.
import struct, zlib, sys
def write_png(path, w, h, rows):  # rows: list of bytes RGB
    raw = b''.join(b'\x00' + r for r in rows)
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
def xwd_to_png(src, dst):
    d = open(src, 'rb').read()
    hdr = struct.unpack('>25I', d[:100])
    header_size, version, fmt, depth, w, h = hdr[:6]
    byte_order = hdr[7]; bpp = hdr[11]; bpl = hdr[12]; ncolors = hdr[19]
    off = header_size + ncolors * 12
    rows = []
    for y in range(h):
        line = d[off + y * bpl: off + y * bpl + w * 4]
        out = bytearray()
        for x in range(w):
            px = line[4*x:4*x+4]
            if byte_order == 0: b, g, r = px[0], px[1], px[2]
            else: r, g, b = px[1], px[2], px[3]
            out += bytes((r, g, b))
        rows.append(bytes(out))
    write_png(dst, w, h, rows)
if __name__ == '__main__':
    if sys.argv[1] == 'xwd': xwd_to_png(sys.argv[2], sys.argv[3])
    else:
        w, h = 400, 300; rows = []
        for y in range(h):
            r = bytearray()
            for x in range(w):
                inside = (x-200)**2 + (y-150)**2 < 100**2
                r += bytes((250,200,0)) if inside else bytes((30,120,200))
            rows.append(bytes(r))
        write_png(sys.argv[2], w, h, rows)
