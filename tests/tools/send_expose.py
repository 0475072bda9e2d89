#!/usr/bin/env python3
# Sends window ID (argv[1]) an Expose event for its top-left WIDTH x HEIGHT
# (argv[2], argv[3]) on $DISPLAY, as the server sends one when part of the
# window must be drawn again, but without anything on the screen changing.
#   usage: send_expose.py WINDOW WIDTH HEIGHT
import ctypes
import sys

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("no display")
class Expose(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int), ("count", ctypes.c_int),
                ("pad", ctypes.c_long * 24)]
EXPOSE, EXPOSURE_MASK = 12, 1 << 15
w = int(sys.argv[1], 0)
e = Expose()
e.type = EXPOSE
e.window = w
e.width = int(sys.argv[2])
e.height = int(sys.argv[3])
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSendEvent(d, w, 0, EXPOSURE_MASK, ctypes.byref(e))
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XCloseDisplay(d)
