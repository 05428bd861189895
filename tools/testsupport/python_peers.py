"""Runs the tests' `python3 -c` peer snippets without importing numpy, scipy and astropy again for each one.

The test programs start this server on their first snippet (tools/testsupport/test_support.cpp). It imports the
peer modules once, listens on a Unix socket, and forks a child for every snippet: the child takes the caller's
standard input, output and error (passed over the socket), folder, environment and arguments, runs the snippet as
`python3 -c` would, and its exit status goes back over the socket. The server ends after `idle` seconds without
a snippet.

Usage: python_peers.py SOCKET IDLE_SECONDS READY_FD
READY_FD gets one byte once the socket listens, and is closed either way.
"""

import atexit
import gc
import importlib
import os
import select
import signal
import socket
import struct
import sys
import traceback
import types

# The modules the snippets import; a missing one is left for the snippet to report.
PRELOAD = [
    "numpy", "numpy.polynomial", "numpy.lib.stride_tricks",
    "scipy.optimize", "scipy.interpolate", "scipy.signal", "scipy.special", "scipy.integrate", "scipy.ndimage",
    "astropy.io.fits", "astropy.wcs", "astropy.time", "astropy.units", "astropy.coordinates",
    "astropy.constants", "astropy.modeling", "astropy.utils.iers",
    "bisect", "datetime", "decimal", "glob", "json", "math", "random", "struct", "warnings",
]


def read_exactly(conn, n, first=b""):
    data = bytearray(first)
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("request cut short")
        data += chunk
    return bytes(data)


def read_request(conn):
    """The caller's three descriptors and its fields: folder, code, number of arguments, arguments, environment."""
    first, fds, _, _ = socket.recv_fds(conn, 65536, 3)
    if len(fds) != 3:
        for fd in fds:
            os.close(fd)
        raise EOFError("request without its three descriptors")
    try:
        head = read_exactly(conn, 4, first[:4])
        (size,) = struct.unpack("<I", head)
        body = read_exactly(conn, size, first[4:])
        fields, at = [], 0
        while at < len(body):
            (n,) = struct.unpack_from("<I", body, at)
            fields.append(body[at + 4:at + 4 + n])
            at += 4 + n
        count = int(fields[2])
        return fds, fields[0], fields[1], fields[3:3 + count], fields[3 + count:]
    except Exception:
        for fd in fds:
            os.close(fd)
        raise


def run_snippet(fds, folder, code, args, env):
    """In the forked child: becomes `python3 -c CODE ARGS...` in FOLDER with ENV; never returns."""
    status = 1
    try:
        for target, fd in enumerate(fds):
            os.dup2(fd, target)
            os.close(fd)
        os.environ.clear()
        for entry in env:
            key, _, value = entry.partition(b"=")
            if key:
                os.environb[key] = value
        if folder:
            os.chdir(folder)
        sys.argv = ["-c"] + [os.fsdecode(a) for a in args]
        main = types.ModuleType("__main__")
        main.__dict__["__builtins__"] = __builtins__
        sys.modules["__main__"] = main
        try:
            exec(compile(code, "<string>", "exec"), main.__dict__)
            status = 0
        except SystemExit as stop:
            if stop.code is None:
                status = 0
            elif isinstance(stop.code, int):
                status = stop.code & 0xFF
            else:
                print(stop.code, file=sys.stderr)
                status = 1
        except BaseException as error:
            # As the interpreter reports it: from the snippet's frame on, through the hook the snippet may set.
            error = error.with_traceback(error.__traceback__.tb_next)
            sys.excepthook(type(error), error, error.__traceback__)
            status = 1
        # What the interpreter's own exit does: exit handlers, then the snippet's objects are freed (a file it
        # left open is flushed and closed), then the standard streams are flushed.
        atexit._run_exitfuncs()
        main.__dict__.clear()
        gc.collect()
    except BaseException:
        traceback.print_exc()
        status = 1
    for stream in (sys.stdout, sys.stderr, sys.__stdout__, sys.__stderr__):
        try:
            stream.flush()
        except Exception:
            pass
    os._exit(status)


def main():
    path, idle, ready_fd = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    os.chdir("/")
    for name in PRELOAD:
        try:
            importlib.import_module(name)
        except Exception:
            pass
    # As under `python3 -c`: the first place to look for modules is the current folder.
    sys.path[0] = ""

    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    os.umask(0o077)
    listener.bind(path)
    listener.listen(64)
    os.write(ready_fd, b"1")
    os.close(ready_fd)

    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_read, False)
    os.set_blocking(wake_write, False)
    signal.set_wakeup_fd(wake_write)
    signal.signal(signal.SIGCHLD, lambda *_: None)

    waiting = {}  # child's pid -> the caller's connection

    def drain_wakeups():
        try:
            while os.read(wake_read, 512):
                pass
        except BlockingIOError:
            pass

    def serve(conn):
        conn.settimeout(30)
        try:
            fds, folder, code, args, env = read_request(conn)
        except Exception:
            conn.close()
            return
        pid = os.fork()
        if pid == 0:
            signal.set_wakeup_fd(-1)
            signal.signal(signal.SIGCHLD, signal.SIG_DFL)
            for fd in [listener.fileno(), wake_read, wake_write, conn.fileno()] + \
                      [c.fileno() for c in waiting.values()]:
                os.close(fd)
            run_snippet(fds, folder, code, args, env)
        for fd in fds:
            os.close(fd)
        waiting[pid] = conn

    def reap():
        while waiting:
            pid, status = os.waitpid(-1, os.WNOHANG)
            if pid == 0:
                return
            conn = waiting.pop(pid, None)
            if conn is None:
                continue
            code = os.waitstatus_to_exitcode(status)
            try:
                conn.sendall(struct.pack("<i", code if code >= 0 else -1))
            except OSError:
                pass
            conn.close()

    last = os.times().elapsed
    while True:
        timeout = None if waiting else idle - (os.times().elapsed - last)
        if timeout is not None and timeout <= 0:
            break
        ready, _, _ = select.select([listener, wake_read], [], [], timeout)
        if wake_read in ready:
            drain_wakeups()
        if listener in ready:
            conn, _ = listener.accept()
            serve(conn)
        reap()
        if ready:
            last = os.times().elapsed

    # Idle: no new caller finds the socket from now on; the callers that connected already are served.
    os.unlink(path)
    listener.setblocking(False)
    while True:
        try:
            conn, _ = listener.accept()
        except BlockingIOError:
            break
        conn.setblocking(True)
        serve(conn)
    listener.close()
    while waiting:
        select.select([wake_read], [], [], 0.05)
        drain_wakeups()
        reap()


if __name__ == "__main__":
    main()
