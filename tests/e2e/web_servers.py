#!/usr/bin/env python3
"""The download endpoint of server/ under a real web server, as a vendor sets it up, on a free
127.0.0.1 port: nginx with php-fpm, or Apache with mod_php.

The shipped site configuration is used as it is, with only its port and paths replaced by this
run's; the processes, their configuration, pid files, sockets, the script and the folder of files
are this run's own, in a temporary folder that the servers' workers can read wherever the
checkout lies, and they are stopped on every way out (the context manager, a signal, the
parent's death, the lifetime). As a module: `with WebServer("nginx") as web:`, then files go
into `web.files_dir` named by token, and requests to `web.port`. As a command it copies each
--serve file in, writes the port to --port-file once the endpoint answers and runs until killed.
"""
import argparse
import contextlib
import ctypes
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "server"))
KINDS = ("nginx", "apache")
# The shipped configurations' own paths, replaced by this run's.
SHIPPED_SCRIPT_DIR = "/var/www/setupdownload"
SHIPPED_FILES_DIR = "/srv/setupdownload"
SHIPPED_FPM_SOCKET = "unix:/run/php/php8.2-fpm.sock"
DEBIAN_APACHE = "/etc/apache2"
DEBIAN_NGINX = "/etc/nginx"
# One line per request in both servers' access logs, as "GET /index.php?... HTTP/1.1 200 1572864":
# the request line, the status, the body's bytes.
NGINX_LOG_FORMAT = "'$request $status $body_bytes_sent'"
APACHE_LOG_FORMAT = '"%r %>s %B"'
START_SECONDS = 10
PR_SET_PDEATHSIG = 1


def web_user():
    """Started by root, the servers hand their workers to an unprivileged user (Apache refuses
    to serve as root); otherwise they run as whoever started them."""
    return "www-data" if os.geteuid() == 0 else None


def substituted(text, replacements):
    """TEXT with each (old, new) replaced; every OLD must occur, so a changed shipped file
    fails here instead of being served from its real paths."""
    for old, new in replacements:
        if old not in text:
            raise RuntimeError(f"the shipped configuration no longer holds {old!r}")
        text = text.replace(old, new)
    return text


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent():
    """In the child before exec: SIGTERM when the harness dies, however it dies."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def find_program(pattern):
    """The program (the newest version of it) whose path matches PATTERN."""
    found = sorted(glob.glob(pattern))
    if not found:
        raise RuntimeError(f"not installed: {pattern} (scripts/deps.sh installs it)")
    return found[-1]


class WebServer:
    def __init__(self, kind, log_dir=None):
        if kind not in KINDS:
            raise ValueError(f"kind must be one of {KINDS}")
        self.kind = kind
        self.log_dir = log_dir
        self.port = None
        self.procs = []
        self.env = None
        self.tmp = None

    # --- configuration ---------------------------------------------------------------------

    def _lay_out(self):
        self.tmp = tempfile.mkdtemp(prefix=f"sd-{self.kind}-")
        os.chmod(self.tmp, 0o755)  # the workers' user reads the script and the files from here
        self.log_dir = os.path.abspath(self.log_dir or self.tmp)
        os.makedirs(self.log_dir, exist_ok=True)
        self.www = os.path.join(self.tmp, "www")
        self.files_dir = os.path.join(self.tmp, "srv", "setupdownload")
        os.mkdir(self.www)
        os.makedirs(self.files_dir)
        os.chmod(os.path.dirname(self.files_dir), 0o755)
        self._copy_readable(os.path.join(SERVER_DIR, "index.php"), os.path.join(self.www, "index.php"))
        self.access_log = os.path.join(self.log_dir, f"{self.kind}-access.log")

    def _write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def _shipped(self, name, listen_old, listen_new, extra=()):
        with open(os.path.join(SERVER_DIR, name), encoding="utf-8") as f:
            text = f.read()
        return substituted(text, [(listen_old, listen_new), (SHIPPED_SCRIPT_DIR, self.www),
                                  (SHIPPED_FILES_DIR, self.files_dir), *extra])

    def _nginx_commands(self):
        socket_path = os.path.join(self.tmp, "php-fpm.sock")
        user = web_user()
        pool_keys = ("user", "group", "listen.owner", "listen.group") if user else ()
        pool_user = "".join(f"{key} = {user}\n" for key in pool_keys)
        fpm_conf = self._write("php-fpm.conf", f"""[global]
pid = {self.tmp}/php-fpm.pid
error_log = {self.log_dir}/php-fpm.log
daemonize = no
[setupdownload]
{pool_user}listen = {socket_path}
; As Debian's pool (www.conf) has it.
pm = dynamic
pm.max_children = 5
pm.start_servers = 2
pm.min_spare_servers = 1
pm.max_spare_servers = 3
catch_workers_output = yes
""")
        self._write("site.conf", self._shipped("nginx.conf", "listen 80;", f"listen 127.0.0.1:{self.port};",
                                               [(SHIPPED_FPM_SOCKET, f"unix:{socket_path}")]))
        shutil.copy(f"{DEBIAN_NGINX}/fastcgi_params", self.tmp)
        temp_paths = "".join(f"  {kind}_temp_path {self.tmp}/{kind};\n"
                             for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        nginx_conf = self._write("nginx.conf", f"""{f"user {user};" if user else ""}
worker_processes 1;
daemon off;
pid {self.tmp}/nginx.pid;
error_log {self.log_dir}/nginx-error.log;
# As Debian's nginx.conf has it, with one worker.
events {{ worker_connections 768; }}
http {{
  sendfile on;
  include {DEBIAN_NGINX}/mime.types;
  default_type application/octet-stream;
  gzip on;
  include {DEBIAN_NGINX}/conf.d/*.conf;
  log_format sd {NGINX_LOG_FORMAT};
  access_log {self.access_log} sd;
{temp_paths}  include {self.tmp}/site.conf;
}}
""")
        fpm = find_program("/usr/sbin/php-fpm[0-9]*")
        nginx = find_program("/usr/sbin/nginx")
        return [[fpm, "-F", "-y", fpm_conf],
                [nginx, "-p", self.tmp, "-c", nginx_conf, "-e", f"{self.log_dir}/nginx-error.log"]]

    def _apache_commands(self):
        user = web_user()
        self._write("site.conf", self._shipped("apache.conf", "<VirtualHost *:80>",
                                               f"<VirtualHost 127.0.0.1:{self.port}>"))
        conf = self._write("apache2.conf", f"""ServerRoot {self.tmp}
DefaultRuntimeDir {self.tmp}
PidFile {self.tmp}/apache.pid
ErrorLog {self.log_dir}/apache-error.log
ServerName 127.0.0.1
Listen 127.0.0.1:{self.port}
{f"User {user}" if user else ""}
{f"Group {user}" if user else ""}
# As Debian's apache2.conf has it: the modules and settings enabled there, nothing granted.
IncludeOptional {DEBIAN_APACHE}/mods-enabled/*.load
IncludeOptional {DEBIAN_APACHE}/mods-enabled/*.conf
IncludeOptional {DEBIAN_APACHE}/conf-enabled/*.conf
<Directory />
    Options FollowSymLinks
    AllowOverride None
    Require all denied
</Directory>
LogFormat {APACHE_LOG_FORMAT} sd
CustomLog {self.access_log} sd
Include {self.tmp}/site.conf
""")
        # What Debian's configuration files take from /etc/apache2/envvars.
        self.env = {**os.environ, "APACHE_LOG_DIR": self.log_dir, "APACHE_RUN_DIR": self.tmp,
                    "APACHE_LOCK_DIR": self.tmp, "APACHE_RUN_USER": user or "", "APACHE_RUN_GROUP": user or ""}
        return [[find_program("/usr/sbin/apache2"), "-DFOREGROUND", "-f", conf]]

    # --- processes -------------------------------------------------------------------------

    def _ready(self):
        """True once the script itself answers (its plain 404 to a bare GET)."""
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=2) as s:
                s.sendall(b"GET / HTTP/1.0\r\n\r\n")
                data = b""
                while chunk := s.recv(4096):
                    data += chunk
        except OSError:
            return False
        return data.startswith(b"HTTP/1.1 404") and data.endswith(b"\r\n\r\nNot Found\n")

    def _start_once(self):
        self.port = free_port()
        commands = self._nginx_commands() if self.kind == "nginx" else self._apache_commands()
        for command in commands:
            self.procs.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, env=self.env, start_new_session=True,
                                               preexec_fn=die_with_parent))
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self._ready():
                return True
            if any(p.poll() is not None for p in self.procs):
                return False  # most likely the port was taken meanwhile: another try
            time.sleep(0.05)
        raise RuntimeError(f"{self.kind} did not answer within {START_SECONDS} s")

    def start(self):
        self._lay_out()
        try:
            for _ in range(3):
                if self._start_once():
                    return self
                self._stop_processes()
            raise RuntimeError(f"{self.kind} ended at its start")
        except RuntimeError as e:
            logs = self.error_logs()
            self.stop()
            raise RuntimeError(f"{e}; its logs:\n{logs}") from None
        except BaseException:
            self.stop()
            raise

    def error_logs(self):
        text = ""
        for path in sorted(glob.glob(os.path.join(self.log_dir, "*.log"))):
            if "error" in os.path.basename(path) or os.path.basename(path) == "php-fpm.log":
                with open(path, errors="replace") as f:
                    text += f"--- {path}\n{f.read()[-2000:]}"
        return text

    def _stop_processes(self):
        # Newest first (the web server before php-fpm); each one's group takes its workers along.
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
        self.procs = []

    def stop(self):
        self._stop_processes()
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @staticmethod
    def _copy_readable(path, dest):
        shutil.copyfile(path, dest)
        os.chmod(dest, 0o644)

    @contextlib.contextmanager
    def _publishing(self, token):
        """A file to write, which then lies in the folder of files under TOKEN, readable by the
        workers, as the README publishes one: written under another name and renamed over
        TOKEN, so a download under way keeps the file it began with."""
        fd, tmp = tempfile.mkstemp(prefix=f".{token}.", dir=self.files_dir)
        try:
            with os.fdopen(fd, "wb") as f:
                yield f
            os.chmod(tmp, 0o644)
            os.replace(tmp, os.path.join(self.files_dir, token))
        except BaseException:
            os.unlink(tmp)
            raise

    def publish(self, token, data):
        """Publishes the bytes DATA under TOKEN."""
        with self._publishing(token) as f:
            f.write(data)

    def serve(self, token, path):
        """Publishes a copy of the file PATH under TOKEN."""
        with self._publishing(token) as f, open(path, "rb") as source:
            shutil.copyfileobj(source, f)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kind", choices=KINDS)
    p.add_argument("--serve", action="append", default=[], metavar="TOKEN=FILE",
                   help="serve FILE under TOKEN (again for the next)")
    p.add_argument("--port-file", required=True, help="written once the endpoint answers")
    p.add_argument("--logs", help="folder for the servers' logs (default: the temporary folder)")
    p.add_argument("--lifetime", type=float, default=300.0, help="seconds until it stops by itself")
    args = p.parse_args(argv)
    # SIGTERM and SIGHUP end the run through the `with` below, as Ctrl+C does.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda *_: sys.exit(0))
    with WebServer(args.kind, args.logs) as web:
        for pair in args.serve:
            token, _, path = pair.partition("=")
            web.serve(token, path)
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{web.port}\n")
        os.replace(tmp, args.port_file)
        print(f"{args.kind} on 127.0.0.1:{web.port}, logs in {web.log_dir}", file=sys.stderr, flush=True)
        time.sleep(args.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
