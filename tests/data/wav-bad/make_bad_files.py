#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
"""Writes the damaged WAV files beside this script. Each is built byte by byte from the
RIFF/WAVE layout so that it does not depend on the program's own writer."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(cid, body, size=None):
    size = len(body) if size is None else size
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", size) + body + pad


def fmt(tag=1, channels=1, rate=46875, bits=24, align=None, byte_rate=None):
    align = channels * bits // 8 if align is None else align
    byte_rate = rate * align if byte_rate is None else byte_rate
    return struct.pack("<HHIIHH", tag, channels, rate, byte_rate, align, bits)


def riff(chunks, form=b"WAVE"):
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + form + chunks


SAMPLES = bytes(range(12))

FILES = {
    "empty.wav": b"",
    "riff-truncated.wav": b"RI",
    "rifx.wav": b"RIFX" + struct.pack(">I", 40) + b"WAVE" + chunk(b"fmt ", fmt()),
    "mp3.wav": b"ID3\x04\x00\x00\x00\x00\x00\x00" + b"\xff\xfb" * 20,
    "not-wave.wav": riff(chunk(b"avih", b"\0" * 56), form=b"AVI "),
    "header-truncated.wav": b"RIFF\x24\x00\x00\x00WA",
    "no-fmt.wav": riff(chunk(b"LIST", b"INFOISFT\x04\x00\x00\x00abc\0") + chunk(b"data", SAMPLES)),
    "fmt-truncated.wav": b"RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00",
    "no-data.wav": riff(chunk(b"fmt ", fmt()) + chunk(b"LIST", b"INFO")),
    "chunk-size-huge.wav": riff(chunk(b"fmt ", fmt()) + b"JUNK" + struct.pack("<I", 0xFFFFFFF0) + b"\0" * 8),
    "zero-channels.wav": riff(chunk(b"fmt ", fmt(channels=0, align=3)) + chunk(b"data", SAMPLES)),
    "zero-rate.wav": riff(chunk(b"fmt ", fmt(rate=0)) + chunk(b"data", SAMPLES)),
    "zero-block-align.wav": riff(chunk(b"fmt ", fmt(align=0)) + chunk(b"data", SAMPLES)),
    "adpcm.wav": riff(chunk(b"fmt ", fmt(tag=2, bits=4, align=256, byte_rate=24000) + b"\x20\x00" + b"\0" * 32)
                      + chunk(b"data", SAMPLES)),
    "float64.wav": riff(chunk(b"fmt ", fmt(tag=3, bits=64)) + chunk(b"data", SAMPLES)),
    "extensible-unknown.wav": riff(chunk(b"fmt ", fmt(tag=0xFFFE, bits=24) + struct.pack("<HHI", 22, 24, 4)
                                         + b"\x99\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71")
                                   + chunk(b"data", SAMPLES)),
    "extensible-short.wav": riff(chunk(b"fmt ", fmt(tag=0xFFFE, bits=24) + struct.pack("<H", 0))
                                 + chunk(b"data", SAMPLES)),
    "fmt-14-bytes.wav": riff(chunk(b"fmt ", fmt()[:14]) + chunk(b"data", SAMPLES)),
    "align-mismatch.wav": riff(chunk(b"fmt ", fmt(channels=2, bits=16, align=5)) + chunk(b"data", SAMPLES)),
}

if __name__ == "__main__":
    for name, data in FILES.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
