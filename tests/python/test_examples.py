"""The Python examples run as a user runs them."""

import os
import runpy
import subprocess
import sys

import numpy as np

import korvalen
import korvalen.env
from conftest import sim

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python")
# Enough iterations of train_policy.py that the policy comes within 20 m: a score to compare.
TRAINING_ITERATIONS = 20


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


def test_a_trained_policy_scores_the_same_in_the_environment_and_in_a_run(tmp_path):
    # A short training; then each wind's row: the environment's score, korvalen.run's
    # on the same gusts (the same text, NaN alike when the boat never came within
    # 20 m), and the built-in autopilot's.
    params = tmp_path / "policy.npz"
    out = example("train_policy.py", params, TRAINING_ITERATIONS)
    rows = [line.split() for line in out.splitlines() if line[:1] == " "]
    assert [row[0] for row in rows] == ["4", "10", "16"]
    assert all(row[1] == row[2] for row in rows) and any(row[1] != "nan" for row in rows)
    assert out.endswith("the environment and korvalen.run: the same scores\n")
    with np.load(params) as saved:
        assert saved["weights"].shape == (3, 8)


def test_the_window_script_steers_as_the_policy_does_through_as_pilot(tmp_path, monkeypatch):
    # policy_pilot.make_pilot gives the setpoints that as_pilot gives for the policy of
    # the same saved weights, at a step's first tick and while the step holds them.
    monkeypatch.syspath_prepend(EXAMPLES)
    train_policy = runpy.run_path(os.path.join(EXAMPLES, "train_policy.py"))
    policy_pilot = runpy.run_path(os.path.join(EXAMPLES, "policy_pilot.py"))
    weights = np.random.default_rng(5).standard_normal((3, 8))
    params = str(tmp_path / "weights.npz")
    train_policy["save"](params, weights)

    window_pilot = policy_pilot["make_pilot"](params)
    run_pilot = korvalen.env.as_pilot(train_policy["LinearPolicy"](weights), train_policy["STEP_DURATION"])
    boats = [
        korvalen.Boat(),
        korvalen.Boat(x=130.5, y=80.25, theta=-7.0, v=2.5, omega=0.1, deltav=0.3, V=16.0, xd=100.0, yd=100.0),
        korvalen.Boat(x=-20.0, y=300.0, theta=9.5, v=0.0, omega=-0.2, deltag=-0.6, V=4.0, xd=-10.0, yd=310.0),
    ]
    for time, boat in zip((0.0, 0.5, 1.0), boats):
        expected, got = run_pilot(boat, time), window_pilot(boat, time)
        assert (np.float32(got[0]), np.float32(got[1])) == (np.float32(expected[0]), np.float32(expected[1]))
