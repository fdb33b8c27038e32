"""korvalen.run and korvalen.replay: korvalen-sim's runs, byte for byte."""

import os
import signal
import threading

import numpy as np
import pytest

import korvalen
from conftest import COLUMN_TYPES, SIM, sim

SCENARIO = "time,wind,target_x,target_y,repaints\n# a calm, then the target moves\n30,4,,,2\n60,12,-40,80,\n"
RECORDING = "korvalen-recording 1\nx 100 100\nf 10 10\nt 40\nx -40 100\nf 7 12\nt 30\nr ButtonStart\nf 3 9\nt 25\n"


@pytest.mark.parametrize(
    "options, arguments",
    [
        ({}, []),
        (dict(duration=95.3, wind=13.5, target=(-20, 35.5), repaints=0, skip=123456789),
         ["--duration", 95.3, "--wind", 13.5, "--target", "-20,35.5", "--repaints-per-tick", 0, "--skip", 123456789]),
        (dict(duration=120, scenario="SCENARIO"), ["--duration", 120, "--scenario", "SCENARIO"]),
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


def test_ctrl_c_stops_a_long_run():
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        korvalen.run(duration=1e8, log=False)  # three years: stopped long before
    timer.join()
