#!/usr/bin/python3
"""Prints what mutagen reads from the ID3v2 tag of an MP3 file, as JSON:
{"version": [2, 4, 0], "frames": {"TIT2": ["text", ...], "COMM:note:ita": "..."}}.
Text frames give their list of texts; other frames their description. Frames
are read as stored (no conversion to version 2.4), version 2.2 ids given as
the 2.3 ids they stand for."""
import json
import sys

from mutagen.id3 import ID3, TextFrame

tags = ID3(sys.argv[1], translate=False)
frames = {}
for key, frame in tags.items():
    if len(frame.FrameID) == 3:
        key = type(frame).__bases__[0].__name__
    if isinstance(frame, TextFrame):
        frames[key] = [str(text) for text in frame.text]
    else:
        frames[key] = repr(frame)
print(json.dumps({"version": list(tags.version), "frames": frames}, ensure_ascii=False))
