"""The Python examples run as a user runs them."""

import os
import subprocess
import sys

from conftest import sim

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python")


def example(name, *args):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, name), *map(str, args)],
                          capture_output=True, text=True, check=True).stdout


def test_random_search_ranks_the_values_it_tried():
    out = example("random_search.py", 6, 400)
    assert "6 boats, 400 s each" in out and "best values of no_go" in out


def test_the_autopilot_in_python_gives_korvalen_sims_log_byte_for_byte(tmp_path):
    summary = example("circuit_pilot.py", tmp_path / "python.csv", 3600)
    sim("--csv", tmp_path / "sim.csv")
    assert (tmp_path / "python.csv").read_bytes() == (tmp_path / "sim.csv").read_bytes()
    assert "pilot: circuit_pilot, written in Python\nstation-keeping score, 20 m: 26.71 m" in summary
