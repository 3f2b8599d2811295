#!/usr/bin/env python3
"""Serves the web build's site folder over HTTP for ./play.sh --web.

usage: serve_site.py DIR [--port N] [--host ADDR] [--check]

--check only tries the address (taken, not this machine's) and exits.

Every answer tells the browser to check with the server before it uses a kept copy, so a new
build is never mixed with an old one (the page names its files with their content's hash too).
"""
import errno
import functools
import http.server
import socket
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm',
                      '.js': 'text/javascript'}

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
    if host in ('0.0.0.0', '::', ''):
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
        else:
            host = value
    if directory is None:
        fail('no site folder')
    handler = functools.partial(Handler, directory=directory)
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
