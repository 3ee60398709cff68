#!/usr/bin/env bash
# Makes the MP3 fixtures of the tag tests: a short tone encoded by lame, then
# tagged by independent tools (id3v2, mid3v2 of python3-mutagen, eyeD3), and
# a few tags that no tool writes any more, put together byte by byte.
# Needs: sox lame id3v2 python3-mutagen eyed3.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 22050 -c 1 "$work/tone.wav" synth 0.25 sine 440
lame --quiet -b 32 "$work/tone.wav" "$work/tone.mp3"
fresh() { cp "$work/tone.mp3" "$1"; }

# id3lib: version 2.3, Latin-1, padding after the frames.
fresh v23_id3v2.mp3
id3v2 -t "Sole" -a "Rossi" -g "Pop" --TCOM "Bianchi" --TLEN 180000 --TBPM 98 --TKEY "C" v23_id3v2.mp3

# mutagen: version 2.4, UTF-8.
fresh v24_mid3v2_utf8.mp3
mid3v2 -t "Città blu" -a "Zoë" -g "Pop" --TCOM "Autore Ü" --TKEY "Bb" --TLEN 215000 --TBPM 120 \
    --TCOP "(c) 2024 q-trax karaoke" v24_mid3v2_utf8.mp3

# mutagen: a comment that holds the bytes of frame ids, and no title.
fresh v24_comment_ids.mp3
mid3v2 -a "Solo" -c "note":"TIT2 TPE1 TCOM inside a comment":"ita" v24_comment_ids.mp3

# eyeD3: version 2.4 and 2.3 with UTF-16 text.
fresh v24_eyed3_utf16.mp3
eyeD3 --quiet --encoding utf16 -t "Notte è" -a "Ana" -G "Rock" --bpm 100 --text-frame "TCOM:Luigi" \
    v24_eyed3_utf16.mp3 >/dev/null
fresh v23_eyed3_utf16.mp3
eyeD3 --quiet --to-v2.3 --encoding utf16 -t "Città" -a "Zoë" -G "Jazz" --text-frame "TKEY:F#m" \
    v23_eyed3_utf16.mp3 >/dev/null

# Put together by hand: an extended header in 2.3 and 2.4, a 2.4 tag with
# plain frame sizes, a 2.2 tag and an unsynchronised 2.3 tag.
/usr/bin/python3 - "$work/tone.mp3" <<'PY'
import struct, sys
audio = open(sys.argv[1], 'rb').read()

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def frame(fid, data, version):
    size = syncsafe(len(data)) if version == 4 else struct.pack('>I', len(data))
    return fid + size + b'\0\0' + data

def tag(version, flags, body, padding=0):
    body += b'\0' * padding
    return b'ID3' + bytes([version, 0, flags]) + syncsafe(len(body)) + body

def latin1(text):
    return b'\0' + text.encode('latin-1')

def write(name, data):
    open(name, 'wb').write(data + audio)

ext23 = struct.pack('>I', 6) + b'\0\0' + struct.pack('>I', 0)
write('v23_extended.mp3', tag(3, 0x40, ext23 + frame(b'TIT2', latin1('Estesa'), 3)
                            + frame(b'TPE1', latin1('Rossi'), 3), padding=20))
ext24 = syncsafe(6) + b'\x01\0'
write('v24_extended.mp3', tag(4, 0x40, ext24 + frame(b'TIT2', b'\x03' + 'Più'.encode(), 4)
                            + frame(b'TCON', latin1('Pop'), 4), padding=10))

# Frame sizes written as plain numbers in a 2.4 tag: 200 (not syncsafe at
# all) and 256 (syncsafe reading 128, which lands inside the frame).
long_title = 'L' * 199
plain = (b'TIT2' + struct.pack('>I', 200) + b'\0\0' + latin1(long_title)
         + b'COMM' + struct.pack('>I', 256) + b'\0\0' + b'\0ita\0' + b'C' * 251
         + b'TPE1' + struct.pack('>I', 6) + b'\0\0' + latin1('Plain'))
write('v24_plain_sizes.mp3', tag(4, 0, plain, padding=30))

def frame22(fid, data):
    return fid + struct.pack('>I', len(data))[1:] + data
write('v22.mp3', tag(2, 0, frame22(b'TT2', latin1('Vecchio')) + frame22(b'TP1', latin1('Rossi'))
                     + frame22(b'TCO', latin1('Pop')), padding=8))

def unsync(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)
utf16 = b'\x01' + 'Ÿes'.encode('utf-16')  # BOM FF FE, and FF in the text
body23 = frame(b'TIT2', utf16, 3) + frame(b'TPE1', latin1('Rossi'), 3)
write('v23_unsync.mp3', tag(3, 0x80, unsync(body23), padding=4))
PY
cp "$work/tone.mp3" no_tag.mp3
echo "fixtures written"
