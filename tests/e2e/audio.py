"""The audio files the scenarios encode, made at test time, and what the encoder wrote, read back."""

import array
import json
import math
import os
import struct
import subprocess
import sys
import wave

from harness import check


def write_sine_wav(path, seconds, rate=44100, channels=2):
    """A 441 Hz tone at a third of full scale: one period is exactly 100 samples at 44.1 kHz."""
    period = rate // 441
    one = array.array("h", (int(10000 * math.sin(2 * math.pi * i / period)) for i in range(period)
                            for _ in range(channels)))
    if sys.byteorder != "little":
        one.byteswap()
    frames = int(seconds * rate)
    data = one.tobytes() * (frames // period) + one.tobytes()[:(frames % period) * 2 * channels]
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(data)
    return frames


def _crc(data, poly, bits):
    """FLAC's CRC-8 (0x07) and CRC-16 (0x8005): MSB first, starting at zero."""
    top, mask, crc = 1 << (bits - 1), (1 << bits) - 1, 0
    for byte in data:
        crc ^= byte << (bits - 8)
        for _ in range(8):
            crc = ((crc << 1) ^ poly if crc & top else crc << 1) & mask
    return crc


def write_tagged_flac(path, seconds, tags, rate=44100):
    """A stereo 16-bit FLAC of a 441 Hz tone, its frames stored verbatim, with Vorbis comments."""
    block, total = 4096, int(seconds * rate)
    period = rate // 441
    tone = [int(10000 * math.sin(2 * math.pi * i / period)) for i in range(period)]
    streaminfo = (struct.pack(">HH", block, block) + bytes(6)
                  + ((rate << 44) | (1 << 41) | (15 << 36) | total).to_bytes(8, "big") + bytes(16))
    vendor = b"nuxa e2e"
    comments = [f"{key}={value}".encode() for key, value in tags.items()]
    comment = struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", len(comments))
    comment += b"".join(struct.pack("<I", len(c)) + c for c in comments)
    out = bytearray(b"fLaC" + bytes([0]) + len(streaminfo).to_bytes(3, "big") + streaminfo)
    out += bytes([0x84]) + len(comment).to_bytes(3, "big") + comment
    for number, start in enumerate(range(0, total, block)):
        size = min(block, total - start)
        # Block size 4096 (code 12), or read from the 16 bits at the header's end (code 7);
        # 44.1 kHz (code 9); two independent channels of 16 bits.
        head = bytes([0xFF, 0xF8, ((12 if size == block else 7) << 4) | 9, (1 << 4) | (4 << 1)])
        head += bytes([number]) if number < 0x80 else bytes([0xC0 | number >> 6, 0x80 | number & 0x3F])
        if size != block:
            head += struct.pack(">H", size - 1)
        frame = bytearray(head + bytes([_crc(head, 0x07, 8)]))
        samples = struct.pack(f">{size}h", *(tone[(start + i) % period] for i in range(size)))
        frame += (b"\x02" + samples) * 2  # a verbatim subframe for each channel
        frame += struct.pack(">H", _crc(frame, 0x8005, 16))
        out += frame
    with open(path, "wb") as flac:
        flac.write(out)
    return total


def id3_and_lame_tags(mp3):
    """The ID3v2 frames Debian's mutagen reads from the file, and the LAME tag's ReplayGain."""
    script = ("import json,sys\nfrom mutagen.id3 import ID3\n"
              "t=ID3(sys.argv[1],translate=False)\n"
              "print(json.dumps({'version':list(t.version),'frames':{(f.FrameID+(':'+f.desc if f.FrameID=='TXXX' "
              "else '')):[str(x) for x in f.text] for f in t.values()}}))")
    done = subprocess.run(["/usr/bin/python3", "-c", script, mp3], capture_output=True, timeout=30)
    check(done.returncode == 0, f"mutagen cannot read {mp3}: {done.stderr.decode(errors='replace')}")
    tags = json.loads(done.stdout)
    with open(mp3, "rb") as f:
        data = f.read()
    size = 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
    lame = data.find(b"LAME", size, size + 400)
    check(lame > 0, "no LAME tag after the ID3v2 tag")
    field = struct.unpack(">H", data[lame + 15:lame + 17])[0]
    gain = None if field >> 13 != 1 else (-1 if field & 0x200 else 1) * (field & 0x1FF) / 10
    return tags, gain


def wav_length(path):
    with wave.open(path, "rb") as decoded:
        return decoded.getnframes(), decoded.getframerate(), decoded.getnchannels()


def decoded_length(s, mp3, name):
    decoded = os.path.join(s.work, name)
    done = subprocess.run(["mpg123", "-q", "-w", decoded, mp3], capture_output=True, timeout=60)
    check(done.returncode == 0, f"mpg123 cannot decode {mp3}: {done.stderr.decode(errors='replace')}")
    return wav_length(decoded)
