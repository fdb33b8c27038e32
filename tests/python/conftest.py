"""What the Python tests share: korvalen-sim run as a user runs it, its outputs read
back at the widths the boat holds them, and the station-keeping score as
korvalen-sim computes it."""

import csv
import io
import os
import subprocess

import numpy as np

import korvalen

SIM = os.environ.get("KORVALEN_SIM", "korvalen-sim")

# Widths of the CSV log's columns: the boat's fields at theirs, the setpoints float32.
COLUMN_TYPES = {name: korvalen.BOAT_DTYPE.fields[name][0].type for name in korvalen.BOAT_DTYPE.names}
COLUMN_TYPES.update(tick=np.int64, time=np.float64, w1=np.float32, w2=np.float32)


def sim(*args):
    """korvalen-sim's standard output for the arguments."""
    return subprocess.run([SIM, *map(str, args)], capture_output=True, text=True, check=True).stdout


def parse(text, column):
    """A CSV cell at the column's width. A float32 value's shortest text is read as a
    double, then rounded to float32, which gives back the value it was written from."""
    width = COLUMN_TYPES[column]
    return width(int(text)) if width is np.int64 else width(float(text))


def sim_csv(*args):
    """korvalen-sim --csv - with the arguments: each column as an array at its width."""
    rows = list(csv.reader(io.StringIO(sim("--csv", "-", *args))))
    header, rows = rows[0], rows[1:]
    return {c: np.array([parse(r[i], c) for r in rows], dtype=COLUMN_TYPES[c]) for i, c in enumerate(header)}


def sweep_results(*args):
    """The rows of a sweep's results file, each a dict of its cells as text."""
    lines = [line for line in sim("--results", "-", *args).splitlines() if not line.startswith("#")]
    return list(csv.DictReader(io.StringIO("\n".join(lines))))


def score(distances, radius=20.0, window=3000):
    """(entry tick, mean) as korvalen-sim scores the distances at the ends of ticks 1,
    2, ...: the first tick within the radius, then the mean over the ticks after it,
    summed in order."""
    for n, d in enumerate(distances, start=1):
        if d <= radius:
            total = 0.0
            for later in distances[n : n + window]:
                total += later
            return n, total / len(distances[n : n + window])
    return 0, float("nan")


def distances(x, y, xd, yd):
    """Distance from the target, as korvalen-sim computes it (double precision)."""
    dx = np.asarray(x, dtype=np.float64) - xd
    dy = np.asarray(y, dtype=np.float64) - yd
    return np.sqrt(dx * dx + dy * dy)


def field_bits(boats):
    """The bits of every field of a boat record or array of them (not the padding)."""
    return b"".join(np.ascontiguousarray(boats[name]).tobytes() for name in korvalen.BOAT_DTYPE.names)
