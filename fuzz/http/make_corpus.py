#!/usr/bin/env python3
"""Writes the seed corpus of the HTTP fuzz targets into corpus/<target>/.

Run from anywhere; it replaces the seeds it knows by name and leaves other files alone.
Inputs of fuzz_response and fuzz_head start with three control bytes (fuzz_support.h):
two bytes of read sizes and one of faults; fuzz_body has five more for framing and length.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OK = b"HTTP/1.1 200 OK\r\n"
TE = b"Transfer-Encoding: chunked\r\n"
MAX_LINE = 16 * 1024
MAX_HEAD = 64 * 1024

WHOLE = b"\x00\x00"      # every read as large as asked
BYTES = b"\x11\x11"      # one byte per read
MIXED = b"\x3a\xe5"      # 3, 64, 4095, 13 bytes in turn
CLOSE, RESET, TIMEOUT = 0, 1, 2
RESERVE_FAILS = 4


def exact_head(size):
    """A 200 whose head, empty line included, takes exactly size bytes, then a body."""
    fill = b"".join(b"X: " + b"b" * 1000 + b"\r\n" for _ in range(65))
    last = size - len(OK) - len(fill) - 2
    return OK + fill + b"Y: " + b"c" * (last - 5) + b"\r\n\r\nbody"


def sink_fails_after(n):  # the sink fails past n*n*16 bytes
    return n << 3


def controls(reads=WHOLE, faults=CLOSE):
    return reads + bytes([faults])


ANSWERS = {
    "length": OK + b"Content-Length: 5\r\n\r\nhello",
    "length_lf_only": b"HTTP/1.1 200 OK\ncontent-length: 5\n\nhello",
    "length_longer_body": OK + b"Content-Length: 3\r\n\r\nabcdef",
    "length_large_body": OK + b"Content-Length: 100000\r\n\r\n" + bytes(range(256)) * 390 + b"x" * 160,
    "length_max_short_body": OK + b"Content-Length: 2147483647\r\n\r\nshort",
    "length_plus_sign": OK + b"Content-Length: +4\r\n\r\nabcd",
    "length_blanks": OK + b"Content-Length: \t 4 \t\r\n\r\nabcd",
    "length_cut_short": OK + b"Content-Length: 10\r\n\r\nhello",
    "length_one_short": OK + b"Content-Length: 6\r\n\r\nhello",
    "length_zero_until_close": OK + b"Content-Length: 0\r\n\r\nabc",
    "length_unparsable": OK + b"Content-Length: ten\r\n\r\nabc",
    "length_negative": OK + b"Content-Length: -5\r\n\r\nhello",
    "length_over_int32": OK + b"Content-Length: 2147483648\r\n\r\nhello",
    "length_huge": OK + b"Content-Length: 99999999999999999999999\r\n\r\nhello",
    "length_twice": OK + b"Content-Length: 2\r\ncontent-length: 5\r\n\r\nhello",
    "length_twice_equal": OK + b"Content-Length: 5\r\ncontent-length: +05\r\n\r\nhello",
    "length_twice_negative": OK + b"Content-Length: 5\r\nContent-Length: -1\r\n\r\nhello",
    "length_and_unparsable": OK + b"Content-Length: 5\r\nContent-Length: ten\r\n\r\nhello",
    "length_unparsable_twice": OK + b"Content-Length: ten\r\nContent-Length: 0, x\r\n\r\nabc",
    "length_list_equal": OK + b"Content-Length: 5, 5\r\n\r\nhello!",
    "length_list_differs": OK + b"Content-Length: 5, 6\r\n\r\nhello!",
    "length_list_folded": OK + b"Content-Length: 5,\r\n 5\r\n\r\nhello",
    "length_list_with_chunked": OK + TE + b"Content-Length: 3, 4\r\n\r\n1\r\nx\r\n0\r\n\r\n",
    "until_close": OK + b"\r\nthe whole body",
    "until_close_large": OK + b"Server: x\r\n\r\n" + b"0123456789abcdef" * 5000,
    "chunked": OK + TE + b"\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
    "chunked_folded_header": OK + b"Transfer-Encoding: gzip,\r\n chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
    "chunked_extension": OK + TE + b"\r\nA ;x=1\r\n0123456789\r\n0\r\n\r\n",
    "chunked_extension_semicolon": OK + TE + b"\r\n5;x=1\r\nhello\r\n0\r\n\r\n",
    "chunked_non_hex_ends": OK + TE + b"\r\n3\r\nabc\r\nzz\r\n\r\n2\r\nde\r\n0\r\n\r\n",
    "chunked_closed_after_last": OK + TE + b"\r\n1\r\nx\r\n0\r\n",
    "chunked_trailer": OK + TE + b"\r\n4\r\nWiki\r\n0\r\nExpires: never\r\n\r\n",
    "chunked_capitals_until_close": OK + b"Transfer-Encoding: Chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
    "chunked_large_chunk": OK + TE + b"\r\n9c40\r\n" + b"z" * 40000 + b"\r\n0\r\n\r\n",
    "chunked_cut_short": OK + TE + b"\r\n2\r\nab\r\n4\r\nc",
    "chunked_closed_before_size": OK + TE + b"\r\n2\r\nab\r\n",
    "chunked_size_overflow": OK + TE + b"\r\n1\r\na\r\n80000000\r\n",
    "chunked_size_max": OK + TE + b"\r\n7fffffff\r\nabc",
    "chunked_size_long_digits": OK + TE + b"\r\n00000000000000000000001\r\nq\r\n0\r\n\r\n",
    "chunked_size_line_too_long": OK + TE + b"\r\n1" + b" " * MAX_LINE + b"\r\n",
    "chunked_with_length": OK + TE + b"Content-Length: 3\r\n\r\nabc",
    "status_204": b"HTTP/1.1 204 No Content\r\n\r\nignored",
    "status_304": b"HTTP/1.1 304 Not Modified\r\n\r\n",
    "status_100": b"HTTP/1.1 100 Continue\r\n\r\n",
    "status_404_body": b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
    "status_500_until_close": b"HTTP/1.1 500 Oops\r\n\r\nbroken",
    "status_302_location": b"HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 5\r\n\r\nmoved",
    "status_302_no_location": b"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n",
    "status_200_location": OK + b"location: /x\r\nContent-Length: 2\r\n\r\nok",
    "status_no_reason": b"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok",
    "status_not_numeric": b"HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\nok",
    "status_ten_digits": b"HTTP/1.1 2000000000 OK\r\n\r\n",
    "status_nine_digits": b"HTTP/1.1 999999999 OK\r\n\r\n",
    "status_no_space": b"HTTP/1.1\r\n\r\n",
    "status_empty_line": b"\r\n\r\n",
    "http_1_0": b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok",
    "connection_close": OK + b"Connection:  close \r\nContent-Length: 2\r\n\r\nok",
    "garbage_before_status": b"\x00\xff garbage\r\n" + OK + b"Content-Length: 2\r\n\r\nok",
    "binary_garbage": bytes(range(256)),
    "header_without_colon": OK + b"no colon here\r\n: empty name\r\n\tfold\r\nContent-Length: 2\r\n\r\nok",
    "header_without_colon_late": OK + b"Content-Length: 2\r\nJunk\r\n\r\nok",
    "header_empty_name": OK + b": empty name\r\n\tfold\r\nContent-Length: 2\r\n\r\nok",
    "header_fold_first": OK + b" Content-Length: 2\r\n\r\nok",
    "header_fold_first_tab": OK + b"\tX: y\r\nContent-Length: 2\r\n\r\nok",
    "header_nul_name": OK + b"X-A\x00B: v\r\nContent-Length: 2\r\n\r\nok",
    "header_nul_value": OK + b"X: a\x00b\r\nContent-Length: 2\r\n\r\nok",
    "header_nul_fold": OK + b"X: a\r\n \x00\r\nContent-Length: 2\r\n\r\nok",
    "status_nul_reason": b"HTTP/1.1 200 O\x00K\r\nContent-Length: 2\r\n\r\nok",
    "status_nul_version": b"HTTP/1.1\x00 200 OK\r\nContent-Length: 2\r\n\r\nok",
    "header_line_at_limit": OK + b"X: " + b"a" * (MAX_LINE - 3) + b"\r\nContent-Length: 2\r\n\r\nok",
    "header_line_over_limit": OK + b"X: " + b"a" * (MAX_LINE - 2) + b"\r\n\r\n",
    "header_endless_line": OK + b"X: " + b"a" * (MAX_LINE + 100),
    "head_many_headers": OK + b"".join(b"H%05d: v\r\n" % i for i in range(7000)) + b"\r\n",
    "head_just_under_limit": OK + b"".join(b"X: " + b"b" * 1000 + b"\r\n" for _ in range(64)) + b"\r\nok",
    "head_exactly_at_limit": exact_head(MAX_HEAD),
    "head_one_over_limit": exact_head(MAX_HEAD + 1),
    "closed_in_head": OK + b"Content-Len",
    "nothing": b"",
}

# Answers also sent in other splits and with other faults.
VARIANTS = {
    "bytes": (BYTES, CLOSE, ["length", "length_one_short", "chunked", "chunked_trailer", "until_close", "length_cut_short",
                             "header_without_colon", "chunked_closed_after_last", "status_204", "header_nul_value",
                             "header_fold_first", "length_list_equal", "length_twice"]),
    "mixed": (MIXED, CLOSE, ["length_large_body", "chunked_large_chunk", "until_close_large", "head_just_under_limit",
                             "header_line_at_limit", "header_line_over_limit", "head_exactly_at_limit",
                             "head_one_over_limit"]),
    "reset": (WHOLE, RESET, ["length_cut_short", "until_close", "chunked_closed_after_last", "closed_in_head"]),
    "timeout": (MIXED, TIMEOUT, ["length", "until_close_large", "chunked_cut_short"]),
    "reserve_fails": (WHOLE, RESERVE_FAILS, ["length", "chunked"]),
    "sink_full": (MIXED, sink_fails_after(10), ["length_large_body", "until_close_large", "chunked_large_chunk"]),
}

URLS = [
    b"http://download.example/index.php?a=1&b=2",
    b"HTTP://Host.Example/x",
    b"http://127.0.0.1:18080/index.php?q",
    b"http://host",
    b"http://host:81",
    b"http://host?q=1",
    b"http://host/a#frag",
    b"http://host#frag",
    b"http://host\\dir\\file.exe?x=\\y",
    b"http://host:65535/",
    b"http://host:0/",
    b"http://host:65536/",
    b"http://host:/",
    b"http://:80/",
    b"http://user@host/",
    b"https://host/",
    b"ftp://host/",
    b"http://",
    b"http://" + b"h" * 255 + b"/",
    b"http://" + b"h" * 256 + b"/",
    b"http://host/" + b"p" * 8180,
    b"http://host/a b\r\nX: y",
]


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def body_seed(framing, length, stream, reads=WHOLE, faults=CLOSE):
    return controls(reads, faults) + bytes([framing]) + struct.pack("<I", length) + stream


def main():
    for name, answer in ANSWERS.items():
        write("response", name, controls() + answer)
        head = answer.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n" if b"\r\n\r\n" in answer else answer
        write("head", name, controls() + head + b"rest")
    for variant, (reads, faults, names) in VARIANTS.items():
        for name in names:
            write("response", f"{name}_{variant}", controls(reads, faults) + ANSWERS[name])
            if faults in (CLOSE, RESET, TIMEOUT):
                write("head", f"{name}_{variant}", controls(reads, faults) + ANSWERS[name])

    empty, length, chunked, until_close = 0, 1, 2, 3
    bodies = {
        "empty": body_seed(empty, 0, b"ignored"),
        "length": body_seed(length, 5, b"hello"),
        "length_short": body_seed(length, 10, b"hello"),
        "length_large": body_seed(length, 70000, b"L" * 70000, MIXED),
        "length_max": body_seed(length, 0x7FFFFFFF, b"abc"),
        "chunked": body_seed(chunked, 0, b"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"),
        "chunked_bytes": body_seed(chunked, 0, b"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", BYTES),
        "chunked_extension": body_seed(chunked, 0, b"A ;x=1\r\n0123456789\r\n0\r\n\r\n"),
        "chunked_overflow": body_seed(chunked, 0, b"1\r\na\r\nFFFFFFFFF\r\n"),
        "chunked_line_too_long": body_seed(chunked, 0, b"1" + b" " * MAX_LINE + b"\r\n"),
        "chunked_reset": body_seed(chunked, 0, b"2\r\nab\r\n0\r\n", WHOLE, RESET),
        "chunked_reserve_fails": body_seed(chunked, 0, b"2\r\nab\r\n0\r\n\r\n", WHOLE, RESERVE_FAILS),
        "until_close": body_seed(until_close, 0, b"x" * 5000, MIXED),
        "until_close_sink_full": body_seed(until_close, 0, b"y" * 5000, MIXED, sink_fails_after(3)),
        "until_close_timeout": body_seed(until_close, 0, b"z" * 100, BYTES, TIMEOUT),
    }
    for name, data in bodies.items():
        write("body", name, data)

    for i, url in enumerate(URLS):
        write("url", f"url_{i:02d}", url)


if __name__ == "__main__":
    main()
