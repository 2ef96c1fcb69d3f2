"""Loaded by the native Python's stand-in: text goes out as Windows' Python outside UTF-8 mode
writes it. Files opened for writing and stdout and stderr get Windows' line ends, so a script
that reads such a file or output in bash sees the CR; and a file opened without an encoding is
read and written in the ANSI code page, cp1252 (stdout and stderr are, by PYTHONIOENCODING)."""
import builtins
import io
import sys

_open = io.open


def _windows_open(file, mode="r", buffering=-1, encoding=None, errors=None, newline=None, *args, **kwargs):
    if "b" not in mode:
        if encoding is None:
            encoding = "cp1252"
        if newline is None and "+" not in mode and any(c in mode for c in "wax"):
            newline = "\r\n"
    return _open(file, mode, buffering, encoding, errors, newline, *args, **kwargs)


builtins.open = io.open = _windows_open
for stream in (sys.stdout, sys.stderr):
    if stream is not None:
        stream.reconfigure(newline="\r\n")
