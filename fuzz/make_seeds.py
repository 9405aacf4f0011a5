#!/usr/bin/env python3
"""Extracts small fuzzing seeds from real MP4/MOV files into a folder.

    fuzz/make_seeds.py OUT_DIR FILE...

Writes OUT_DIR/<target>/<n> for the targets in this folder: avcC and hvcC
bodies, AudioSpecificConfigs, length-prefixed video samples, and Annex B
pieces made by ffmpeg's mp4toannexb filter; a few separator inputs made by
hand and small AVI, FLV, MKV and TS clips made by ffmpeg for the container
readers (no FILE needed for those). Nothing here is committed.
"""
import os
import struct
import subprocess
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"udta"}


def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1 and pos + 16 <= end:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            return
        yield kind, pos + header, pos + size
        pos += size


def find_records(data, start, end, out):
    for kind, body, stop in boxes(data, start, end):
        if kind in CONTAINERS:
            find_records(data, body, stop, out)
        elif kind == b"stsd":
            # version/flags, entry count, then sample entries holding avcC/hvcC/esds
            for entry, ebody, estop in boxes(data, body + 8, stop):
                skip = 78 if entry in (b"avc1", b"avc3", b"hvc1", b"hev1") else 28
                for child, cbody, cstop in boxes(data, ebody + skip, estop):
                    if child in (b"avcC", b"hvcC"):
                        out.setdefault(child.decode(), []).append(data[cbody:cstop])
                    elif child == b"esds":
                        asc = audio_specific_config(data[cbody + 4:cstop])
                        if asc:
                            out.setdefault("asc", []).append(asc)
                    elif child == b"wave":
                        for sub, sbody, sstop in boxes(data, cbody, cstop):
                            if sub == b"esds":
                                asc = audio_specific_config(data[sbody + 4:sstop])
                                if asc:
                                    out.setdefault("asc", []).append(asc)


def descriptor(data, pos):
    tag = data[pos]
    pos += 1
    length = 0
    for _ in range(4):
        byte = data[pos]
        pos += 1
        length = (length << 7) | (byte & 0x7F)
        if not byte & 0x80:
            break
    return tag, pos, length


def audio_specific_config(esds):
    try:
        tag, pos, _ = descriptor(esds, 0)  # ES_Descriptor
        if tag != 3:
            return None
        flags = esds[pos + 2]
        pos += 3
        if flags & 0x80:
            pos += 2
        if flags & 0x40:
            pos += 1 + esds[pos]
        if flags & 0x20:
            pos += 2
        tag, pos, _ = descriptor(esds, pos)  # DecoderConfigDescriptor
        if tag != 4:
            return None
        tag, pos, length = descriptor(esds, pos + 13)  # DecoderSpecificInfo
        return esds[pos:pos + length] if tag == 5 else None
    except IndexError:
        return None


def packets(path, stream):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                            "packet=pos,size", "-of", "csv=p=0", path], capture_output=True, text=True)
    for line in probe.stdout.split():
        pos, size = line.split(",")[:2]
        if pos.isdigit():
            yield int(pos), int(size)


def write(out_dir, target, name, payload):
    folder = os.path.join(out_dir, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(payload)


SEPARATOR_WINDOW = 1024  # the window of mp4_frame_separator_fuzzer


def separator_seeds(out_dir):
    """Inputs made by hand for the separator target: the first byte picks the
    codecs (bit 0: H.265), the rest is the damaged file."""
    # A slice whose length field claims 256 bytes fills the window's last
    # bytes; its header is cut there, so the parameter set id lies beyond.
    cut = {"window-end-avc-slice": (0x00, bytes([0, 0, 1, 0, 0x41, 0x00])),
           "window-end-hevc-slice": (0x01, bytes([0, 0, 1, 0, 0x02, 0x01, 0x00]))}
    for name, (choice, unit) in cut.items():
        body = bytes(SEPARATOR_WINDOW - len(unit)) + unit + bytes(64)
        write(out_dir, "mp4_frame_separator_fuzzer", name, bytes([choice]) + body)


# Small clips for the container readers, made by ffmpeg: (target, extension, codec arguments).
CONTAINER_CLIPS = [
    ("avi_reader_fuzzer", "avi", ["-c:v", "mpeg4", "-c:a", "pcm_s16le"]),
    ("avi_reader_fuzzer", "avi", ["-c:v", "libx264", "-c:a", "mp3"]),
    ("flv_reader_fuzzer", "flv", ["-c:v", "libx264", "-c:a", "aac"]),
    ("flv_reader_fuzzer", "flv", ["-c:v", "flv1", "-c:a", "mp3"]),
    ("mkv_reader_fuzzer", "mkv", ["-c:v", "libx264", "-c:a", "aac"]),
    ("mkv_reader_fuzzer", "mkv", ["-c:v", "mpeg4", "-c:a", "pcm_s16le", "-cluster_time_limit", "100"]),
    ("ts_reader_fuzzer", "ts", ["-c:v", "libx264", "-c:a", "aac"]),
    ("ts_reader_fuzzer", "m2ts", ["-c:v", "mpeg2video", "-c:a", "mp2"]),
]


def container_seeds(out_dir):
    """Inputs for the container readers: two bytes telling where the sample
    ends (0: the input is both files), then the sample and the damaged file.
    Each clip is tiny: 64x48, half a second, a key frame every 4 pictures."""
    for index, (target, extension, codec) in enumerate(CONTAINER_CLIPS):
        clip = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi",
                               "-i", "sine=sample_rate=22050", "-t", "0.5", "-g", "4", "-ar", "22050", *codec,
                               "-f", {"ts": "mpegts", "m2ts": "mpegts"}.get(extension, {"mkv": "matroska"}.get(
                                   extension, extension)), "-"], capture_output=True).stdout
        if not clip or len(clip) > 65535:
            continue
        write(out_dir, target, f"{index}-whole", bytes(2) + clip)
        # The same clip as sample, then a copy that lost its first bytes.
        write(out_dir, target, f"{index}-headless", len(clip).to_bytes(2, "big") + clip + clip[len(clip) // 5:])


def main():
    out_dir = sys.argv[1]
    separator_seeds(out_dir)
    container_seeds(out_dir)
    for index, path in enumerate(sys.argv[2:]):
        with open(path, "rb") as f:
            data = f.read()
        records = {}
        find_records(data, 0, len(data), records)
        for kind, items in records.items():
            target = {"avcC": "avc_config_fuzzer", "hvcC": "hevc_config_fuzzer", "asc": "aac_config_fuzzer"}[kind]
            for n, item in enumerate(items):
                write(out_dir, target, f"{index}-{n}", item)
        codec = "hevc" if "hvcC" in records else "h264" if "avcC" in records else None
        if not codec:
            continue
        # A few whole samples, small ones first, as length-prefixed frames (selector 3: 4-byte lengths).
        samples = sorted(packets(path, "v:0"), key=lambda p: p[1])[:12]
        for n, (pos, size) in enumerate(samples):
            if size <= 16384:
                write(out_dir, "annexb_frame_fuzzer", f"{index}-{n}", b"\x03" + data[pos:pos + size])
        annexb = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-frames:v", "3", "-c:v", "copy",
                                 "-bsf:v", f"{codec}_mp4toannexb", "-f", codec, "-"], capture_output=True).stdout
        target = "h265_parser_fuzzer" if codec == "hevc" else "h264_parser_fuzzer"
        for n in range(0, min(len(annexb), 8 * 4096), 4096):
            write(out_dir, target, f"{index}-{n}", annexb[n:n + 4096])
        write(out_dir, "stream_buffer_fuzzer", f"{index}", data[:512])


if __name__ == "__main__":
    main()
