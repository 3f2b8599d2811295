#!/usr/bin/env python3
"""Serves the web build's site folder over HTTP for ./play.sh --web.

usage: serve_site.py DIR [--port N] [--host ADDR] [--check]

--check only tries the address (taken, not this machine's) and exits.

Every answer tells the browser to check with the server before it uses a kept copy, so a new
build is never mixed with an old one (the page names its files with their content's hash too).

Only regular files whose real path (links followed) lies inside the site folder are served; no
folder is listed (a folder's address gives its index.html or nothing), no name beginning with a
dot is served, a path that is not one (a NUL, bad %-escapes) gets 400, and a connection that sends
nothing for kIdleSeconds is closed.
"""
import errno
import http.server
import os
import socket
import stat
import sys
import urllib.parse

kIdleSeconds = 10  # a client silent this long (while it sends its request, or between two) is dropped


class BadPath(ValueError):
    pass


def site_file(root, address):
    """The real path of the regular file `address` names inside `root` (a real path), or None.
    Raises BadPath for an address that is no path."""
    try:
        path = urllib.parse.unquote(urllib.parse.urlsplit(address).path, errors='strict')
    except (UnicodeDecodeError, ValueError) as e:
        raise BadPath(str(e)) from None
    if '\0' in path or not path.startswith('/'):
        raise BadPath('not a path')
    parts = [p for p in path.split('/') if p]
    if any(p.startswith('.') for p in parts):
        return None
    if path.endswith('/'):
        parts.append('index.html')
    real = os.path.realpath(os.path.join(root, *parts))
    if os.path.commonpath([root, real]) != root:
        return None
    return real


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm',
                      '.js': 'text/javascript', '.webmanifest': 'application/manifest+json'}
    timeout = kIdleSeconds

    def send_head(self):
        try:
            real = site_file(self.directory, self.path)
        except BadPath:
            self.send_error(400, 'Bad path')
            return None
        if real is None:
            self.send_error(404)
            return None
        try:
            # Without blocking, so that a FIFO in the site is refused rather than waited on.
            fd = os.open(real, os.O_RDONLY | os.O_NONBLOCK)
        except OSError:
            fd = None
        info = os.fstat(fd) if fd is not None else None
        if info is None or not stat.S_ISREG(info.st_mode):
            if fd is not None:
                os.close(fd)
            # A folder named without its closing slash: its index.html, if it has one.
            if info is not None and stat.S_ISDIR(info.st_mode) and not self.path.split('?')[0].endswith('/') \
                    and os.path.isfile(os.path.join(real, 'index.html')):
                self.send_response(301)
                self.send_header('Location', self.path.split('?')[0] + '/')
                self.send_header('Content-Length', '0')
                self.end_headers()
                return None
            self.send_error(404)
            return None
        f = os.fdopen(fd, 'rb')
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(real))
        self.send_header('Content-Length', str(info.st_size))
        self.end_headers()
        return f

    def list_directory(self, path):
        self.send_error(404)
        return None

    def end_headers(self):
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        pass


def fail(message):
    print(f'play.sh --web: {message}', file=sys.stderr)
    sys.exit(2)


def own_address():
    """The address this machine's network knows it by (the one its outgoing packets would carry)."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.connect(('192.0.2.1', 9))  # a documentation address: nothing is sent
            return probe.getsockname()[0]
    except OSError:
        return "<this machine's address>"


def who_reaches(host, port):
    if host in ('127.0.0.1', 'localhost', '::1'):
        return f'The show is at http://{host}:{port}/ (only this machine can open it; --host ADDR serves on another address)'
    if host in ('0.0.0.0', '::'):
        return (f'The show is at http://{own_address()}:{port}/ for every machine that can reach this one '
                f'(and at http://127.0.0.1:{port}/ here)')
    return f'The show is at http://{host}:{port}/ for every machine that can reach {host} (a phone on the same network)'


def main(argv):
    directory, port, host, check = None, 8000, '127.0.0.1', False
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == '--check':
            check = True
            continue
        if arg in ('--port', '--host'):
            if not args:
                fail(f'{arg} needs a value')
            value = args.pop(0)
        elif arg.startswith(('--port=', '--host=')):
            arg, value = arg.split('=', 1)
        elif directory is None and not arg.startswith('-'):
            directory = arg
            continue
        else:
            fail(f'unknown argument {arg} (only --port N and --host ADDR)')
        if arg == '--port':
            if not value.isdigit() or not 1 <= int(value) <= 65535:
                fail(f'bad port {value} (1..65535)')
            port = int(value)
        elif not value.strip():
            fail('--host needs an address (0.0.0.0 serves on every address of this machine)')
        else:
            host = value
    if directory is None:
        fail('no site folder')
    root = os.path.realpath(directory)

    def handler(*a, **kw):
        return Handler(*a, directory=root, **kw)
    family = socket.AF_INET6 if ':' in host else socket.AF_INET
    http.server.ThreadingHTTPServer.address_family = family
    try:
        server = http.server.ThreadingHTTPServer((host, port), handler)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            fail(f'port {port} on {host} is taken by another program: pick another with --port N')
        if e.errno in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT) or isinstance(e, socket.gaierror):
            fail(f'{host} is not an address of this machine (--host ADDR takes one of its own, or 0.0.0.0 for all)')
        if e.errno == errno.EACCES:
            fail(f'port {port} needs more rights than this user has: pick one above 1023 with --port N')
        fail(f'cannot serve on {host} port {port}: {e.strerror or e}')
    if check:
        server.server_close()
        return
    print(f'{who_reaches(host, port)}. Ctrl+C stops the server.', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == '__main__':
    main(sys.argv[1:])
