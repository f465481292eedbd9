"""Writes the same tags and pictures into an audio file of any format mutagen writes, each in
its format's own way, as the taggers people use write them.

Usage: tag_input.py FILE FRONT.jpg [BACK.png]
"""
import base64
import sys

import mutagen
from mutagen.apev2 import APEv2File, APEValue, BINARY
from mutagen.asf import ASF, ASFByteArrayAttribute
from mutagen.flac import FLAC, Picture
from mutagen.id3 import APIC, COMM, ID3FileType, TCOM, TCON, TDRC, TIT2, TPE1, TPE2, TALB, TPOS, TRCK, TXXX
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis

TEXTS = {
    "title": "Canción del año",
    "artist": "Вера Брежнева 歌手",
    "album": "Ελληνικά",
    "albumartist": "Varios artistas",
    "date": "2021",
    "genre": "Flamenco",
    "composer": "Compositor Ñ",
    "comment": "grabado en directo",
    "mbalbum": "9b7f1e3e-0f6c-4a4e-9b1e-2d0f6a3c1b2a",
    "own": "valor propio",
    "gain": "-9.99 dB",
}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def flac_picture(data, kind, mime, desc):
    p = Picture()
    p.type, p.mime, p.desc, p.data = kind, mime, desc, data
    return p


def vorbis(f, pictures):
    t = TEXTS
    f["TITLE"], f["ARTIST"], f["ALBUM"], f["ALBUMARTIST"] = t["title"], t["artist"], t["album"], t["albumartist"]
    f["DATE"], f["GENRE"], f["COMPOSER"], f["COMMENT"] = t["date"], t["genre"], t["composer"], t["comment"]
    f["TRACKNUMBER"], f["TRACKTOTAL"], f["DISCNUMBER"], f["DISCTOTAL"] = "3", "12", "1", "2"
    f["MUSICBRAINZ_ALBUMID"], f["MI_ETIQUETA"], f["REPLAYGAIN_TRACK_GAIN"] = t["mbalbum"], t["own"], t["gain"]
    if isinstance(f, FLAC):
        for p in pictures:
            f.add_picture(p)
    else:
        f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(p.write()).decode("ascii") for p in pictures]


def mp4(f, front):
    t = TEXTS
    f["\xa9nam"], f["\xa9ART"], f["\xa9alb"], f["aART"] = t["title"], t["artist"], t["album"], t["albumartist"]
    f["\xa9day"], f["\xa9gen"], f["\xa9wrt"], f["\xa9cmt"] = t["date"], t["genre"], t["composer"], t["comment"]
    f["trkn"], f["disk"] = [(3, 12)], [(1, 2)]
    f["----:com.apple.iTunes:MusicBrainz Album Id"] = MP4FreeForm(t["mbalbum"].encode())
    f["----:com.apple.iTunes:MI_ETIQUETA"] = MP4FreeForm(t["own"].encode())
    f["----:com.apple.iTunes:replaygain_track_gain"] = MP4FreeForm(t["gain"].encode())
    f["covr"] = [MP4Cover(front, imageformat=MP4Cover.FORMAT_JPEG)]


def asf(f, front):
    t = TEXTS
    f["Title"], f["Author"], f["WM/AlbumTitle"], f["WM/AlbumArtist"] = t["title"], t["artist"], t["album"], t["albumartist"]
    f["WM/Year"], f["WM/Genre"], f["WM/Composer"], f["Description"] = t["date"], t["genre"], t["composer"], t["comment"]
    f["WM/TrackNumber"], f["WM/PartOfSet"] = "3/12", "1/2"
    f["MusicBrainz/Album Id"], f["replaygain_track_gain"] = t["mbalbum"], t["gain"]
    # WM/Picture: type, data length, MIME and description in UTF-16 with their terminators, data.
    blob = bytes([3]) + len(front).to_bytes(4, "little")
    blob += "image/jpeg".encode("utf-16-le") + b"\0\0" + "Portada".encode("utf-16-le") + b"\0\0" + front
    f["WM/Picture"] = [ASFByteArrayAttribute(blob)]


def id3(tags, pictures):
    t = TEXTS
    for frame in (TIT2(encoding=3, text=t["title"]), TPE1(encoding=3, text=t["artist"]), TALB(encoding=3, text=t["album"]),
                  TPE2(encoding=3, text=t["albumartist"]), TDRC(encoding=3, text=t["date"]),
                  TCON(encoding=3, text=t["genre"]), TCOM(encoding=3, text=t["composer"]),
                  COMM(encoding=3, lang="spa", desc="", text=t["comment"]), TRCK(encoding=3, text="3/12"),
                  TPOS(encoding=3, text="1/2"), TXXX(encoding=3, desc="MusicBrainz Album Id", text=t["mbalbum"]),
                  TXXX(encoding=3, desc="MI_ETIQUETA", text=t["own"]),
                  TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text=t["gain"])):
        tags.add(frame)
    for p in pictures:
        tags.add(APIC(encoding=3, mime=p.mime, type=p.type, desc=p.desc, data=p.data))


def ape(f):
    t = TEXTS
    for key, value in (("Title", t["title"]), ("Artist", t["artist"]), ("Album", t["album"]),
                       ("Album Artist", t["albumartist"]), ("Year", t["date"]), ("Genre", t["genre"]),
                       ("Composer", t["composer"]), ("Comment", t["comment"]), ("Track", "3/12"), ("Disc", "1/2"),
                       ("MUSICBRAINZ_ALBUMID", t["mbalbum"]), ("MI_ETIQUETA", t["own"]),
                       ("REPLAYGAIN_TRACK_GAIN", t["gain"])):
        f[key] = value


def main():
    path, front = sys.argv[1], read(sys.argv[2])
    pictures = [flac_picture(front, 3, "image/jpeg", "Portada")]
    if len(sys.argv) > 3:
        # The back cover first in the file: the front one still leads the MP3's pictures.
        pictures.insert(0, flac_picture(read(sys.argv[3]), 4, "image/png", "Contraportada ñ"))
    f = mutagen.File(path)
    if isinstance(f, (FLAC, OggVorbis, OggOpus)):
        vorbis(f, pictures)
    elif isinstance(f, MP4):
        mp4(f, front)
    elif isinstance(f, ASF):
        asf(f, front)
    elif isinstance(f, APEv2File):
        if f.tags is None:
            f.add_tags()
        ape(f)
        f.tags["Cover Art (Front)"] = APEValue(b"portada.jpg\0" + front, BINARY)
    else:
        if f.tags is None:
            f.add_tags()
        id3(f.tags, pictures)
    f.save()


if __name__ == "__main__":
    main()
