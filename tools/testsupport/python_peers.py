"""Runs the tests' `python3 -c` peer snippets without importing numpy, scipy and astropy again for each one.

The test programs start this server on their first snippet (tools/testsupport/test_support.cpp). It imports the
peer modules once, listens on a Unix socket, and forks a child for every caller: the child reads the request and
takes the caller's standard input, output and error (passed over the socket), folder, umask, environment and
arguments, runs the snippet as `python3 -c` would, and its exit status goes back over the socket. The server ends
after `idle` seconds without a snippet.

A child is as a fresh interpreter would be, except for what the interpreter reads when it starts: the caller runs a
snippet whose environment changes that (PYTHONPATH, PYTHONHASHSEED, TZ, a locale, ...) as `python3 -c` itself, and
the test programs start one server for each such environment. The child draws fresh random numbers (the random
module reseeds itself in a forked child; numpy's global generator is reseeded here). Its string hashes use the
server's seed, which is random for each server but shared by its children: CPython fixes the seed at start and
every string made since holds its hash.

A caller that goes away (its test ended or was killed) takes its snippet with it: the child and whatever it started
are killed, so that a hung snippet never keeps the server. A fork that fails is reported to the caller, which then
runs the snippet itself; the server goes on.

Usage: python_peers.py SOCKET IDLE_SECONDS [READY_FD]
READY_FD gets one byte once the socket listens, and is closed either way.
"""

import atexit
import gc
import importlib
import os
import random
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
    """The caller's three descriptors and its fields: folder, umask, code, number of arguments, arguments,
    environment."""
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
        count = int(fields[3])
        return fds, fields[0], int(fields[1], 8), fields[2], fields[4:4 + count], fields[4 + count:]
    except Exception:
        for fd in fds:
            os.close(fd)
        raise


def run_snippet(fds, folder, mask, code, args, env):
    """In the forked child: becomes `python3 -c CODE ARGS...` in FOLDER with umask MASK and ENV; never returns."""
    status = 1
    try:
        os.umask(mask)
        # Fresh random numbers, as a new interpreter draws them.
        random.seed()
        numpy_random = sys.modules.get("numpy.random")
        if numpy_random is not None:
            numpy_random.seed()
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


def serve_in_child(conn):
    """In the forked child: reads the caller's request and runs its snippet; never returns."""
    try:
        # The caller sends its request at once; the limit only guards against one that stalls half-way, and is
        # generous for a loaded machine (a caller that goes away is seen by the server, which ends this child).
        conn.settimeout(600)
        fds, folder, mask, code, args, env = read_request(conn)
        conn.close()
    except BaseException:
        os._exit(127)
    run_snippet(fds, folder, mask, code, args, env)


def main():
    path, idle = sys.argv[1], float(sys.argv[2])
    ready_fd = int(sys.argv[3]) if len(sys.argv) > 3 else -1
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
    if ready_fd >= 0:
        os.write(ready_fd, b"1")
        os.close(ready_fd)

    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_read, False)
    os.set_blocking(wake_write, False)
    signal.set_wakeup_fd(wake_write)
    signal.signal(signal.SIGCHLD, lambda *_: None)

    waiting = {}  # child's pid -> the caller's connection
    killed = set()  # the children killed because their callers went away, until they are reaped

    def drain_wakeups():
        try:
            while os.read(wake_read, 512):
                pass
        except BlockingIOError:
            pass

    # The reply: a tag, then the exit status (4 bytes). "E": the snippet ran and ended with that status; "N": it
    # never ran (the caller runs it itself).
    def serve(conn):
        # The child reads the request: a caller that is slow to send it keeps only its own child waiting.
        try:
            pid = os.fork()
        except OSError as error:
            print(f"python_peers: cannot fork for a snippet: {error}", file=sys.stderr, flush=True)
            try:
                conn.sendall(b"N" + struct.pack("<i", 0))
            except OSError:
                pass
            conn.close()
            return
        if pid == 0:
            try:
                signal.set_wakeup_fd(-1)
                signal.signal(signal.SIGCHLD, signal.SIG_DFL)
                # Its own process group: what the snippet starts ends with it when its caller goes away.
                os.setpgid(0, 0)
                for fd in [listener.fileno(), wake_read, wake_write] + [c.fileno() for c in waiting.values()]:
                    os.close(fd)
            except BaseException:
                os._exit(127)
            serve_in_child(conn)
        try:
            os.setpgid(pid, pid)  # as the child does, whichever comes first
        except OSError:
            pass
        waiting[pid] = conn

    def kill_abandoned(hung_up):
        """Kills the snippets whose callers have gone away; they are reaped as any other."""
        for pid, conn in waiting.items():
            if conn.fileno() in hung_up and pid not in killed:
                killed.add(pid)
                for kill in (os.killpg, os.kill):
                    try:
                        kill(pid, signal.SIGKILL)
                    except OSError:
                        pass

    def wait_for_events(timeout, listening):
        """Waits for a caller, a child's end or a caller's hang-up; the callers that hung up."""
        poller = select.poll()
        if listening:
            poller.register(listener, select.POLLIN)
        poller.register(wake_read, select.POLLIN)
        # Only a hang-up is asked for: the request itself is the child's to read.
        for pid, conn in waiting.items():
            if pid not in killed:
                poller.register(conn, select.POLLRDHUP)
        events = poller.poll(None if timeout is None else max(0, timeout) * 1000)
        hung_up = {fd for fd, event in events
                   if fd not in (listener.fileno(), wake_read) and event & (select.POLLRDHUP | select.POLLHUP)}
        return {fd for fd, _ in events}, hung_up

    def reap():
        while waiting:
            pid, status = os.waitpid(-1, os.WNOHANG)
            if pid == 0:
                return
            conn = waiting.pop(pid, None)
            killed.discard(pid)
            if conn is None:
                continue
            code = os.waitstatus_to_exitcode(status)
            try:
                conn.sendall(b"E" + struct.pack("<i", code if code >= 0 else -1))
            except OSError:
                pass
            conn.close()

    last = os.times().elapsed
    while True:
        timeout = None if waiting else idle - (os.times().elapsed - last)
        if timeout is not None and timeout <= 0:
            break
        ready, hung_up = wait_for_events(timeout, True)
        if wake_read in ready:
            drain_wakeups()
        kill_abandoned(hung_up)
        if listener.fileno() in ready:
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
        _, hung_up = wait_for_events(0.05, False)
        drain_wakeups()
        kill_abandoned(hung_up)
        reap()


if __name__ == "__main__":
    main()
