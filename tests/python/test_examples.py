"""The Python examples run as a user runs them, on a small scale."""

import os
import subprocess
import sys

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python")


def example(name, *args):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, name), *map(str, args)],
                          capture_output=True, text=True, check=True).stdout


def test_random_search_ranks_the_values_it_tried():
    out = example("random_search.py", 6, 400)
    assert "6 boats, 400 s each" in out and "best values of no_go" in out
