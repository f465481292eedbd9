"""Prints the ID3v2 tag of an MP3 as mutagen reads it, one frame a line:
ID[:description] TAB text (pictures: MIME TAB type TAB description TAB size TAB MD5 of the bytes).
The first line is the tag's version; "none" alone when the file has no tag."""
import hashlib
import sys

from mutagen.id3 import ID3, ID3NoHeaderError

try:
    tag = ID3(sys.argv[1], translate=False)
except ID3NoHeaderError:
    print("none")
    sys.exit(0)
out = ["version\t%d.%d" % tag.version[:2]]
for frame in tag.values():
    if frame.FrameID == "APIC":
        out.append("APIC\t%s\t%d\t%s\t%d\t%s" % (frame.mime, frame.type, frame.desc, len(frame.data),
                                                  hashlib.md5(frame.data).hexdigest()))
    elif frame.FrameID == "UFID":
        out.append("UFID:%s\t%s" % (frame.owner, frame.data.decode("latin-1")))
    else:
        key = frame.FrameID + (":" + frame.desc if frame.FrameID in ("TXXX", "COMM", "USLT") else "")
        text = frame.text if hasattr(frame, "text") else [str(frame)]
        out.append("%s\t%s" % (key, "/".join(str(t) for t in (text if isinstance(text, list) else [text]))))
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
