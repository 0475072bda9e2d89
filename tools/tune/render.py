#!/usr/bin/env python3
"""Renders a module to a 16-bit stereo WAV through libopenmpt, as the card plays it.

    python3 tools/tune/render.py [module] [out.wav] [--solo N] [--rate HZ]

Same settings as the program's sound layer: Amiga resampler emulation, no
dither, 22050 Hz stereo, one pass of the order list. --solo N (1..4) keeps
only channel N's notes, to hear and measure one part alone. Prints the
length, the peak and the RMS level. Needs libopenmpt (loaded with ctypes);
otherwise Python 3 standard library only.
"""

import ctypes
import ctypes.util
import math
import os
import struct
import sys
import wave


class InitialCtl(ctypes.Structure):
    _fields_ = [("ctl", ctypes.c_char_p), ("value", ctypes.c_char_p)]


def load_library():
    name = ctypes.util.find_library("openmpt") or "libopenmpt.so.0"
    lib = ctypes.CDLL(name)
    lib.openmpt_module_create_from_memory2.restype = ctypes.c_void_p
    lib.openmpt_module_create_from_memory2.argtypes = [
        ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
        ctypes.POINTER(ctypes.c_int), ctypes.c_void_p, ctypes.POINTER(InitialCtl)]
    lib.openmpt_module_read_interleaved_float_stereo.restype = ctypes.c_size_t
    lib.openmpt_module_read_interleaved_float_stereo.argtypes = [
        ctypes.c_void_p, ctypes.c_int32, ctypes.c_size_t, ctypes.POINTER(ctypes.c_float)]
    lib.openmpt_module_get_duration_seconds.restype = ctypes.c_double
    lib.openmpt_module_get_duration_seconds.argtypes = [ctypes.c_void_p]
    lib.openmpt_module_set_repeat_count.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    lib.openmpt_module_destroy.argtypes = [ctypes.c_void_p]
    return lib


def solo(data, channel):
    """The module with every channel but `channel` (0-based) emptied."""
    data = bytearray(data)
    patterns = max(data[952:952 + data[950]]) + 1
    for p in range(patterns):
        for row in range(64):
            for ch in range(4):
                if ch != channel:
                    at = 1084 + p * 1024 + row * 16 + ch * 4
                    cell = data[at:at + 4]
                    # Keep speed and tempo changes, drop the rest.
                    keep = (cell[2] & 0x0F) == 0x0F
                    data[at:at + 4] = bytes([0, 0, 0x0F, cell[3]]) if keep else bytes(4)
    return bytes(data)


def render(data, rate):
    lib = load_library()
    ctls = (InitialCtl * 3)((b"render.resampler.emulate_amiga", b"1"), (b"dither", b"0"), (None, None))
    buf = ctypes.create_string_buffer(data, len(data))
    err = ctypes.c_int(0)
    mod = lib.openmpt_module_create_from_memory2(buf, len(data), None, None, None, None, ctypes.byref(err), None,
                                                 ctls)
    if not mod:
        raise SystemExit("libopenmpt could not load the module (error %d)" % err.value)
    lib.openmpt_module_set_repeat_count(mod, 0)
    duration = lib.openmpt_module_get_duration_seconds(mod)
    block = 4096
    out = (ctypes.c_float * (block * 2))()
    frames = []
    while True:
        got = lib.openmpt_module_read_interleaved_float_stereo(mod, rate, block, out)
        if got == 0:
            break
        frames.extend(out[:got * 2])
    lib.openmpt_module_destroy(mod)
    return duration, frames


def main(argv):
    args = [a for a in argv[1:]]
    channel = None
    rate = 22050
    if "--solo" in args:
        i = args.index("--solo")
        channel = int(args[i + 1]) - 1
        del args[i:i + 2]
    if "--rate" in args:
        i = args.index("--rate")
        rate = int(args[i + 1])
        del args[i:i + 2]
    here = os.path.dirname(os.path.abspath(__file__))
    path = args[0] if args else os.path.join(here, "..", "..", "assets", "tune.mod")
    target = args[1] if len(args) > 1 else "tune.wav"
    with open(path, "rb") as f:
        data = f.read()
    if channel is not None:
        data = solo(data, channel)
    duration, samples = render(data, rate)
    peak = max(abs(s) for s in samples)
    rms = math.sqrt(sum(s * s for s in samples) / len(samples))
    pcm = bytearray()
    for s in samples:
        # The sound layer's conversion: clamp to full scale, scale by 32767, truncate.
        pcm += struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767.0))
    with wave.open(target, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(pcm))
    print("%s: %.2f s (libopenmpt says %.2f s), peak %.2f dBFS, RMS %.2f dBFS%s" % (
        target, len(samples) / 2 / rate, duration, 20 * math.log10(max(peak, 1e-9)),
        20 * math.log10(max(rms, 1e-9)), "  CLIPPED" if peak > 1.0 else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
