"""korvalen.run and korvalen.replay: korvalen-sim's runs, byte for byte."""

import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import korvalen
from conftest import COLUMN_TYPES, SIM, sim

SCENARIO = "time,wind,target_x,target_y,repaints\n# a calm, then the target moves\n30,4,,,2\n60,12,-40,80,\n"
CONDITIONS = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "conditions")
RECORDING = "korvalen-recording 1\nx 100 100\nf 10 10\nt 40\nx -40 100\nf 7 12\nt 30\nr ButtonStart\nf 3 9\nt 25\n"


@pytest.mark.parametrize(
    "options, arguments",
    [
        ({}, []),
        (dict(duration=95.3, wind=13.5, target=(-20, 35.5), repaints=0, skip=123456789),
         ["--duration", 95.3, "--wind", 13.5, "--target", "-20,35.5", "--repaints-per-tick", 0, "--skip", 123456789]),
        (dict(duration=120, scenario="SCENARIO"), ["--duration", 120, "--scenario", "SCENARIO"]),
        # The conditions: a set, with keywords over it; every other condition; a tide.
        (dict(duration=90, conditions=os.path.join(CONDITIONS, "shifty"), seed=3, wind_direction=-25),
         ["--duration", 90, "--conditions", os.path.join(CONDITIONS, "shifty"), "--seed", 3,
          "--wind-direction", -25]),
        (dict(duration=60, wind_speed_shift=(2, 20), current=(0.1, -0.25), wind_direction_shift=(30, 5),
              repaints=3, seed=10**15),
         ["--duration", 60, "--wind-speed-shift", "2,20", "--current", "0.1,-0.25",
          "--wind-direction-shift", "30,5", "--repaints-per-tick", 3, "--seed", 10**15]),
        (dict(duration=200, scenario=os.path.join(CONDITIONS, "tidal")),
         ["--duration", 200, "--scenario", os.path.join(CONDITIONS, "tidal")]),
    ],
)
def test_a_run_gives_korvalen_sims_summary_and_log_byte_for_byte(tmp_path, options, arguments):
    scenario = tmp_path / "scenario.csv"
    scenario.write_text(SCENARIO)
    options = {k: (str(scenario) if v == "SCENARIO" else v) for k, v in options.items()}
    arguments = [str(scenario) if a == "SCENARIO" else a for a in arguments]

    run = korvalen.run(**options)
    assert run.summary == sim(*arguments)
    run.to_csv(tmp_path / "python.csv")
    sim(*arguments, "--csv", tmp_path / "sim.csv")
    assert (tmp_path / "python.csv").read_bytes() == (tmp_path / "sim.csv").read_bytes()


def test_a_run_with_conditions_logs_them_after_the_others():
    run = korvalen.run(duration=20, wind_direction=90, wind_direction_shift=(10, 60), current=(0.15, 0))
    assert run.columns[-3:] == ("wind_direction", "current_x", "current_y")
    assert run.wind_direction.dtype == np.float64 and not run.wind_direction.flags.writeable
    assert (run.current_x == 0.15).all() and (run.current_y == 0).all()
    assert 80 < run.wind_direction.min() < run.wind_direction.max() < 100 and run.wind_direction[0] != 90
    # Without conditions, the log is today's: the columns are not there.
    plain = korvalen.run(duration=20, seed=5)
    assert "wind_direction" not in plain.columns and (plain.x == korvalen.run(duration=20).x).all()
    with pytest.raises(ValueError, match="without conditions"):
        plain.wind_direction


def test_the_columns_are_the_logs_at_their_widths_and_read_only():
    run = korvalen.run(duration=30)
    assert run.columns[:3] == ("tick", "time", "x") and run.columns[-4:] == ("w1", "w2", "xd", "yd")
    for name in run.columns:
        column = run[name]
        assert column.dtype == COLUMN_TYPES[name] and len(column) == len(run) == 300, name
        assert not column.flags.writeable
    assert (run.tick == np.arange(1, 301)).all() and run.time[-1] == 30.0
    assert run.score_20m[:3] == (20.0, 0, 0) and np.isnan(run.score_20m.mean)  # not reached in 30 s


def test_scores_and_phases_as_the_summary_gives_them(tmp_path):
    scenario = tmp_path / "s.csv"
    scenario.write_text(SCENARIO)
    run = korvalen.run(duration=600, scenario=scenario, log=False)
    assert f"(within 20 m at t = {run.score_20m.entry_tick / 10:g} s)" in run.summary
    assert f"{run.score_20m.mean:.2f} m" in run.summary and run.score_20m.window_ticks == 3000
    assert [p[2] for p in run.phases] == [(100.0, 100.0), (-40.0, 80.0)]
    with pytest.raises(ValueError, match="no log"):
        run.to_csv(tmp_path / "none.csv")


COURSE = {"task": "course", "marks": [{"x": 100, "y": 100}, {"x": 40, "y": 140}, {"x": 120, "y": 30}], "radius": 8}


def test_a_task_from_a_file_or_a_dict_is_korvalen_sims_task(tmp_path):
    task = tmp_path / "course.json"
    task.write_text(json.dumps(COURSE))
    run = korvalen.run(duration=300, task=task)
    assert run.summary == sim("--duration", 300, "--task", task)
    assert run.task_score == {"task": "course", "score": 96.6, "marks_reached": 3.0, "time": 96.6, "reason": ""}
    # The target the pilot saw moved from mark to mark.
    assert [tuple(p) for p in np.unique(np.stack([run.xd, run.yd], axis=1), axis=0)] == [
        (40.0, 140.0), (100.0, 100.0), (120.0, 30.0)]
    assert korvalen.run(duration=300, task=COURSE, log=False).task_score == run.task_score
    assert korvalen.run(duration=30, log=False).task_score is None
    with pytest.raises(ValueError, match="target: cannot be given with task"):
        korvalen.run(task=COURSE, target=(5, 5))
    with pytest.raises(korvalen.TaskError, match="its points are in degrees"):
        korvalen.run(task={"task": "station-keeping", "target": [60.1, 19.9]})
    with pytest.raises(ValueError, match="is the same file as"):
        run.to_csv(task)


def test_a_replay_is_korvalen_sims_replay(tmp_path):
    recording = tmp_path / "r.txt"
    recording.write_text(RECORDING)
    run = korvalen.replay(recording)
    assert len(run) == 95 and run.summary == sim("--replay", recording)
    run.to_csv(tmp_path / "python.csv")
    sim("--replay", recording, "--csv", tmp_path / "sim.csv")
    assert (tmp_path / "python.csv").read_bytes() == (tmp_path / "sim.csv").read_bytes()


@pytest.mark.parametrize(
    "text, error, message",
    [
        ("time,wind\n0,5\n10,abc\n", korvalen.ScenarioError, "scenario: {path}:3: wind: 'abc' is not a number"),
        ("time,gust\n", korvalen.ScenarioError, "scenario: {path}:1: "),
        ("korvalen-recording 1\nt 0\n", korvalen.RecordingError, "recording: {path}:2: COUNT"),
        ("korvalen-recording 3\n", korvalen.RecordingError, "recording: {path}:1: "),
    ],
)
def test_bad_files_raise_with_the_file_the_line_and_the_field(tmp_path, text, error, message):
    path = tmp_path / "bad.txt"
    path.write_text(text)
    with pytest.raises(error) as raised:
        korvalen.replay(path) if error is korvalen.RecordingError else korvalen.run(scenario=path)
    assert str(raised.value).startswith(message.format(path=path))
    assert isinstance(raised.value, ValueError)
    with pytest.raises(korvalen.ScenarioError, match="missing.csv: cannot read"):
        korvalen.run(scenario=tmp_path / "missing.csv")
    with pytest.raises(OSError):
        korvalen.run(duration=1).to_csv(tmp_path / "no-such-folder" / "log.csv")


TEST_PILOT = os.environ.get("KORVALEN_TEST_PILOT", "")


@pytest.mark.parametrize(
    "work",
    [
        lambda: korvalen.run(duration=1e8, log=False),  # three years of fast ticks
        lambda: korvalen.run(duration=1e5, pilot=TEST_PILOT + ":sleep=5", log=False),  # 5 ms a tick
        lambda: korvalen.run(duration=1e8, pilot=lambda boat, time: korvalen.Setpoints(0, 0), log=False),
        lambda: korvalen.Fleet(4, jobs=2).step(ticks=50_000_000),
    ],
    ids=["built-in", "slow plug-in", "python pilot", "fleet"],
)
def test_ctrl_c_stops_long_work_at_once(work):
    # The signal comes while the work goes on; the bound is generous, where waiting
    # for thousands of ticks took seconds to minutes.
    sent = []
    timer = threading.Timer(0.3, lambda: (sent.append(time.monotonic()), os.kill(os.getpid(), signal.SIGINT)))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        work()
    stopped = time.monotonic()
    timer.join()
    assert stopped - sent[0] < 2


def test_a_fleet_stopped_by_ctrl_c_has_sailed_whole_ticks_every_boat_the_same():
    fleet = korvalen.Fleet(3, jobs=2)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        fleet.step(ticks=50_000_000)
    timer.join()
    ticks = int(fleet.ticks[0])
    assert 0 < ticks < 50_000_000 and (fleet.ticks == ticks).all()
    # As a fleet stepped as far in one go.
    again = korvalen.Fleet(3, jobs=1)
    again.step(ticks=ticks)
    assert fleet.boats.tobytes() == again.boats.tobytes()
    assert (fleet.sequences == again.sequences).all()


def test_a_replay_is_stopped_by_ctrl_c_too(tmp_path):
    recording = tmp_path / "long.txt"
    recording.write_text("korvalen-recording 1\nx 100 100\nf 10 10\nt 200000000\n")
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        korvalen.replay(recording, log=False)
    timer.join()


@pytest.mark.parametrize(
    "work",
    [
        lambda path: korvalen.run(duration=5),
        lambda path: korvalen.run(duration=5, skip=9, pilot=lambda boat, time: korvalen.Setpoints(0, 0)),
        lambda path: korvalen.replay(path),
        lambda path: korvalen.Fleet(3).step(ticks=5),
    ],
    ids=["run", "python pilot", "replay", "fleet"],
)
def test_runs_leave_the_callers_random_sequence_where_it_stood(tmp_path, work):
    recording = tmp_path / "r.txt"
    recording.write_text(RECORDING)
    korvalen.random.start(skip=2)
    work(recording)
    assert korvalen.random.draw() == 1915668986  # the sequence's third value


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer needs more address space than the limit leaves")
def test_what_is_too_large_for_the_memory_says_so_and_what_to_do():
    # Under a limit of 2 GB: three years' log (136 GB) is more than any memory; a year's
    # (14 GB) more than the process may have. Then a fleet of a million boats under a
    # limit of 100 MB above what the process holds.
    program = (
        "import resource, korvalen\n"
        "resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
        "for duration in (1e8, 1e7):\n"
        "    try:\n"
        "        korvalen.run(duration=duration)\n"
        "    except MemoryError as error:\n"
        "        print(error)\n"
        "held = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()\n"
        "resource.setrlimit(resource.RLIMIT_AS, (held + (100 << 20), 2 << 30))\n"
        "try:\n"
        "    korvalen.Fleet(1000000, jobs=1)\n"
        "except MemoryError as error:\n"
        "    print(error)\n"
    )
    environment = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, check=True,
                         env=environment).stdout
    *runs, fleet = out.splitlines()
    assert runs == [
        "run: the log of 1000000000 ticks (136.0 GB) cannot be held in memory; with log=False the run keeps "
        "its scores and summary without the columns, or make it shorter",
        "run: the log of 100000000 ticks (13.6 GB) cannot be held in memory; with log=False the run keeps "
        "its scores and summary without the columns, or make it shorter",
    ]
    # What a boat holds is its whole run: more than the 100 MB left, by as much as it holds.
    held = re.fullmatch(r"Fleet: 1000000 boats \((\d+) MB\) cannot be held in memory", fleet)
    assert held and int(held[1]) > 100, fleet
