"""Loaded by the native Python's stand-in: text goes out with Windows' line ends, as Windows'
Python writes it, to files opened for writing and to stdout and stderr alike. A script that
reads such a file or output in bash sees the CR."""
import builtins
import io
import sys

_open = io.open


def _windows_open(file, mode="r", buffering=-1, encoding=None, errors=None, newline=None, *args, **kwargs):
    if newline is None and "b" not in mode and "+" not in mode and any(c in mode for c in "wax"):
        newline = "\r\n"
    return _open(file, mode, buffering, encoding, errors, newline, *args, **kwargs)


builtins.open = io.open = _windows_open
for stream in (sys.stdout, sys.stderr):
    if stream is not None:
        stream.reconfigure(newline="\r\n")
