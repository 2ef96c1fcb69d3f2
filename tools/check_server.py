#!/usr/bin/env python3
"""Checks a support server against a release: scripts/check-server.sh DIR [HOST[:PORT]].

Sends each of the two requests exactly as the program does (its request line and headers, from
res/product.h, Host being the stamped host without its port) to the host stamped in DIR's
settings.ini, or to HOST[:PORT] (port 80 unless given), for a staging server that is to answer
as the stamped one will. Each answer must be what the program accepts: a 2xx status, no
Location, the size and SHA-256 DIR's record names (no byte more is read). A request with a token
of no file must get the 404. When DIR holds SetupDownload.exe, it must carry the record's values
(stamp.py --check). One line per finding on stdout; exit status 0 when all match, 1 when
something differs, 2 on a usage error (one line on stderr). Standard library only."""
import contextlib
import hashlib
import http.client
import io
import os
import secrets
import socket
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TOOLS)
import pe  # noqa: E402
import stamp  # noqa: E402

ME = "check-server.sh"
STALL_SECONDS = 30  # the program gives up on a server silent for this long
PRODUCTS = (("Nomik30", "NOMIK30"), ("OrvanePro", "ORVANEPRO"))


class Usage(Exception):
    pass


def request_head(product, host, target):
    """The bytes the program sends for TARGET to HOST (its Host header carries no port)."""
    return (f"GET {target} HTTP/1.1\r\nHost: {host.partition(':')[0]}\r\n"
            f"Accept: {product['SD_REQUEST_ACCEPT']}\r\nUser-Agent: {product['SD_REQUEST_USER_AGENT']}\r\n"
            f"Content-Type: {product['SD_REQUEST_CONTENT_TYPE']}\r\n\r\n").encode("ascii")


def fetch(address, head, limit):
    """(status, Location or None, Content-Length or None, body length, SHA-256 hex, bytes of the
    Content-Length that never came) of the answer; at most limit + 1 bytes of the body are read.
    OSError or http.client.HTTPException when there is no answer."""
    name, _, port = address.partition(":")
    with socket.create_connection((name, int(port or 80)), timeout=STALL_SECONDS) as connection:
        connection.sendall(head)
        answer = http.client.HTTPResponse(connection, method="GET")
        answer.begin()
        announced = answer.length
        digest, length = hashlib.sha256(), 0
        while length <= limit and (piece := answer.read(min(1 << 16, limit + 1 - length))):
            digest.update(piece)
            length += len(piece)
        missing = answer.length if length <= limit and answer.length else 0
        return answer.status, answer.getheader("Location"), announced, length, digest.hexdigest(), missing


def no_answer(error):
    return f"no whole answer ({type(error).__name__}: {' '.join(str(error).split())})"


def finding(ok, what, text):
    print(f"{'ok     ' if ok else 'DIFFERS'} {what}: {text}")
    return ok


def check_download(product, address, host, name, token, size, digest):
    key = dict(PRODUCTS)[name]
    target = (f"{product['SD_DOWNLOAD_QUERY']}&ct_id={product[f'SD_{key}_CT_ID']}"
              f"&pds_id={product[f'SD_{key}_PDS_ID']}&f={token}")
    what = f"{name} http://{host}{target}" + (f" (sent to {address})" if address != host else "")
    try:
        status, location, announced, length, got, missing = fetch(address, request_head(product, host, target), size)
    except (OSError, http.client.HTTPException) as e:
        return finding(False, what, no_answer(e))
    wrong = []
    if not 200 <= status <= 299:
        wrong.append(f"status {status}, not 2xx")
    if location is not None:
        wrong.append(f"a redirect to {location}, which the program does not follow")
    if announced is not None and announced != size:
        wrong.append(f"Content-Length {announced}, not {size}")
    if missing:
        wrong.append(f"the connection closed {missing} bytes before the Content-Length")
    if length != size:
        wrong.append(f"more than {size} bytes" if length > size else f"{length} bytes, not {size}")
    elif got != digest.lower():
        wrong.append(f"sha256 {got}, not {digest.lower()}")
    if wrong:
        return finding(False, what, "; ".join(wrong))
    return finding(True, what, f"{status}, {length} bytes, sha256 {got}")


def check_refusal(product, address, host, tokens):
    token = next(t for t in iter(lambda: secrets.token_hex(16), None) if t not in tokens)
    target = (f"{product['SD_DOWNLOAD_QUERY']}&ct_id={product['SD_NOMIK30_CT_ID']}"
              f"&pds_id={product['SD_NOMIK30_PDS_ID']}&f={token}")
    what = f"a token of no file, http://{host}{target}" + (f" (sent to {address})" if address != host else "")
    try:
        status, *_ = fetch(address, request_head(product, host, target), 1 << 16)
    except (OSError, http.client.HTTPException) as e:
        return finding(False, what, no_answer(e))
    return finding(status == 404, what, "404" if status == 404 else f"status {status}, not the 404")


def check_exe(folder, settings):
    exe = os.path.join(folder, "SetupDownload.exe")
    if not os.path.exists(exe):
        return True
    said = io.StringIO()
    try:
        with contextlib.redirect_stdout(said):
            same = stamp.check(exe, settings) == 0
    except (stamp.Problem, pe.PeError, OSError) as problem:
        return finding(False, "SetupDownload.exe", str(problem))
    return all([finding(same, "SetupDownload.exe", line.removeprefix(f"{exe}: "))
                for line in said.getvalue().splitlines()])


def main(argv):
    if argv in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    try:
        if not 1 <= len(argv) <= 2 or argv[0].startswith("-"):
            raise Usage(f"usage: {ME} DIR [HOST[:PORT]]")
        folder = argv[0]
        settings = os.path.join(folder, "settings.ini")
        if not os.path.isfile(settings):
            raise Usage(f"{folder}: holds no settings.ini; name a release's folder")
        try:
            values = stamp.read_settings(settings)
            product = stamp.read_product()
        except stamp.Problem as problem:
            raise Usage(str(problem))
        host = values[("Server", "Host")]
        address = argv[1] if len(argv) == 2 else host
        problem = stamp.host_problem(address)
        if problem:
            raise Usage(f"{address}: {problem}")
    except Usage as usage:
        print(f"{ME}: {usage}", file=sys.stderr)
        return 2
    results = [check_exe(folder, settings)]
    tokens = {values[(name, "Token")] for name, _ in PRODUCTS}
    for name, _ in PRODUCTS:
        results.append(check_download(product, address, host, name, values[(name, "Token")],
                                      int(values[(name, "Size")]), values[(name, "SHA256")]))
    results.append(check_refusal(product, address, host, tokens))
    return 0 if all(results) else 1


if __name__ == "__main__":
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(encoding="utf-8", newline="\n")
    sys.exit(main(sys.argv[1:]))
