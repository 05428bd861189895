"""The generated files of the frame benchmarks (tools/bench/*), and what the scripts share: running a command
and timing it, medians and the printed table."""
import os
import statistics
import subprocess
import tempfile
import time

import numpy as np

# Geometry of the echelle frame: order k (0-based) is centred on row CENTRE + k SPACING + TILT (column - 1024),
# its cut spans HALF rows on either side.
ECHELLE = dict(side=2048, orders=40, centre=40.0, spacing=50.0, tilt=0.01, half=7)


def header(cards):
    text = "".join(c.ljust(80) for c in cards + ["END"])
    return text.ljust((len(text) + 2879) // 2880 * 2880).encode()


def write_fits(path, cards, data):
    raw = data.tobytes()
    with open(path, "wb") as f:
        f.write(header(cards))
        f.write(raw)
        f.write(b"\0" * (-len(raw) % 2880))


def int16_cards(naxis1, naxis2):
    return ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
            f"NAXIS1  = {naxis1:20d}", f"NAXIS2  = {naxis2:20d}", "BZERO   =                32768",
            "BSCALE  =                    1"]


def write_int16_frame(path, side=4096, seed=1):
    """A CCD-like 16-bit frame stored with BZERO 32768: a gradient, stars' worth of bright spots and noise."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:side, 0:side]
    level = 1000 + 0.05 * x + 0.03 * y + rng.normal(0, 8, (side, side))
    spots = rng.integers(0, side, (400, 2))
    level[spots[:, 0], spots[:, 1]] = 60000
    data = (np.clip(level, 0, 65535) - 32768).astype(">i2")
    write_fits(path, int16_cards(side, side), data)


def write_bias_frames(folder, count=15, side=2048, seed=1):
    rng = np.random.default_rng(seed)
    names = []
    for i in range(count):
        data = (rng.normal(1000, 5, (side, side)) - 32768).astype(">i2")
        name = os.path.join(folder, f"b{i:02d}.fits")
        write_fits(name, int16_cards(side, side), data)
        names.append(name)
    return names


def write_echelle_frame(path, seed=3, pedestal=50.0):
    """A 2048 x 2048 float frame with 40 orders along the rows (DISPAXIS 1), Gaussian cross profiles on a flat
    pedestal, and noise. Returns each order's true flux at every column (orders x columns: the Gaussians' areas)."""
    g = ECHELLE
    side = g["side"]
    rng = np.random.default_rng(seed)
    cols = np.arange(1, side + 1)
    rows = np.arange(1, side + 1)[:, None]
    image = np.full((side, side), float(pedestal))
    truth = np.zeros((g["orders"], side))
    for k in range(g["orders"]):
        centre = g["centre"] + k * g["spacing"] + g["tilt"] * (cols - side // 2)
        amplitude = 2000.0 * (1.0 + 0.5 * np.sin(cols / 150.0 + k))
        sigma = 1.6 + 0.2 * np.cos(cols / 400.0)
        image += amplitude * np.exp(-0.5 * ((rows - centre) / sigma) ** 2)
        truth[k] = amplitude * sigma * np.sqrt(2.0 * np.pi)
    image += rng.normal(0.0, 1.0, image.shape) * np.sqrt(image + 25.0)
    cards = ["SIMPLE  =                    T", "BITPIX  =                  -32", "NAXIS   =                    2",
             f"NAXIS1  = {side:20d}", f"NAXIS2  = {side:20d}", "DISPAXIS=                    1",
             "GAIN    =                  1.0", "RDNOISE =                  5.0"]
    write_fits(path, cards, image.astype(">f4"))
    return truth


def echelle_args():
    g = ECHELLE
    return [str(g["orders"]), str(g["centre"]), str(g["spacing"]), str(g["tilt"]), str(g["half"])]


def run(cmd, cwd=None, stdin=None, env=None):
    """Runs a command; returns (wall seconds, stdout). Fails loudly. (Peak memory: run_peak.)"""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    out, err = proc.communicate(stdin)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise SystemExit(f"{cmd[0]} failed ({proc.returncode}):\n{out}\n{err}")
    return wall, out


def run_peak(cmd, cwd=None):
    """Runs a command; returns (wall seconds, its own peak resident memory in MB, its CPU seconds).
    The peak is the one /usr/bin/time reports for the command: a child forked from this Python process and then
    turned into the command by exec keeps the Python parent's pages in its peak (the kernel carries the high-water
    mark across exec), so the wait4 figure of a direct child is not the command's own. The CPU seconds are
    wait4's (microseconds; time's own start is a few of them)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as peak:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name, *cmd], cwd=cwd,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        err = proc.stderr.read().decode()
        proc.stderr.close()
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise SystemExit(f"{cmd[0]} failed ({proc.returncode}): {err}")
        kilobytes = int(peak.read().split()[-1])
    return wall, kilobytes / 1024.0, usage.ru_utime + usage.ru_stime


def times_of(output):
    """The per-repetition times (ms) a benchmark program printed."""
    return [float(line) for line in output.split()]


def median(values):
    return statistics.median(values)


def load_note():
    one, five, _ = os.getloadavg()
    return f"{os.cpu_count()} cores, load average {one:.1f} (1 min) {five:.1f} (5 min)"


def table(title, rows, reference):
    """Prints medians [ms] and each row's ratio to the reference row (ratio > 1: slower than the reference)."""
    print(f"\n{title}")
    ref = median(rows[reference])
    for name, values in rows.items():
        m = median(values)
        print(f"  {name:<34} median {m:9.2f} ms  (n={len(values):3d})  ratio to {reference}: {m / ref:6.2f}")
