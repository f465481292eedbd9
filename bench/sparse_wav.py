#!/usr/bin/env python3
"""Writes a long WAV of silence that takes no room on disk: an RF64 header (the length may pass
4 GiB) followed by a hole up to the declared end.
Usage: bench/sparse_wav.py out.wav hours [rate] [channels]"""
import struct
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    path, hours = sys.argv[1], float(sys.argv[2])
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 44100
    channels = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    frames = int(hours * 3600 * rate)
    data = frames * channels * 2
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * 2, channels * 2, 16)
    ds64 = struct.pack('<QQQI', 4 + 36 + 24 + 8 + data, data, frames, 0)
    header = (b'RF64' + struct.pack('<I', 0xFFFFFFFF) + b'WAVE' + b'ds64' + struct.pack('<I', len(ds64)) + ds64 +
              b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', 0xFFFFFFFF))
    with open(path, 'wb') as out:
        out.write(header)
        out.truncate(len(header) + data)


if __name__ == '__main__':
    main()
