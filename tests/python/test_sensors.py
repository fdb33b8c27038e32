"""Sensors in Python: korvalen.run(sensors=...), a Fleet's boats and the environments
read as korvalen-sim --sensors reads them, bit for bit, and a pilot written in Python
is given the readings, not the truth."""

import math
import os
import subprocess

import numpy as np
import pytest

import korvalen
from korvalen import env as kenv
from conftest import SIM, distances, score, sim, sweep_results

HERE = os.path.dirname(__file__)
SHIFTY = os.path.join(HERE, "..", "..", "examples", "conditions", "shifty")
POOR = os.path.join(HERE, "..", "..", "examples", "sensors", "poor")
V1_PILOT = os.path.join(HERE, "..", "engine", "fixtures", "v1-pilot.so")
READING_NAMES = ("gps_x", "gps_y", "compass", "gyro", "speed", "vane_angle", "vane_speed", "heel")


@pytest.mark.parametrize(
    "keywords, options",
    [
        (dict(sensors="typical", seed=3), ("--sensors", "typical", "--seed", 3)),
        # A file, a figure over it and the conditions' columns before the readings'.
        (dict(sensors=POOR, gps_lag=1.5, gps_glitch=(0.2, 30), conditions=SHIFTY, seed=11),
         ("--sensors", POOR, "--gps-lag", 1.5, "--gps-glitch", "0.2,30", "--conditions", SHIFTY, "--seed", 11)),
    ],
)
def test_log_and_summary_are_korvalen_sims(tmp_path, keywords, options):
    run = korvalen.run(duration=120, wind=8, **keywords)
    run.to_csv(tmp_path / "run.csv")
    assert run.summary == sim("--duration", 120, "--wind", 8, *options)
    sim("--duration", 120, "--wind", 8, "--csv", tmp_path / "sim.csv", *options)
    assert (tmp_path / "run.csv").read_bytes() == (tmp_path / "sim.csv").read_bytes()
    assert run.columns[-len(READING_NAMES):] == READING_NAMES
    assert np.isnan(run.gps_x[0]) == ("--gps-lag" in options)


def test_ideal_sensors_are_none(tmp_path):
    ideal = korvalen.run(duration=30, sensors="ideal", gps_noise=0)
    plain = korvalen.run(duration=30)
    ideal.to_csv(tmp_path / "ideal.csv")
    plain.to_csv(tmp_path / "plain.csv")
    assert (tmp_path / "ideal.csv").read_bytes() == (tmp_path / "plain.csv").read_bytes()
    assert ideal.summary == plain.summary and ideal.columns == plain.columns
    with pytest.raises(ValueError, match="without sensors, and its log has no column gps_x"):
        ideal.gps_x


WIND, SKIP, DURATION = 11, 5000, 300


def test_fleet_boat_k_is_run_k_of_the_sweep():
    # The boats' own autopilot steers by the GPS: their tracks follow their readings.
    expected = sweep_results("--sweep-wind", f"{WIND}:{WIND}:1", "--duration", DURATION, "--skip", SKIP,
                             "--runs", 3, "--jobs", 2, "--sensors", "poor", "--seed", 5)
    fleet = korvalen.Fleet(3, wind=WIND, skip=SKIP, jobs=2, duration=DURATION, sensors="poor", seed=5)
    track = np.empty((DURATION * 10, 3))
    for n in range(DURATION * 10):
        fleet.step()
        track[n] = distances(fleet.x, fleet.y, fleet.xd, fleet.yd)
    assert len({row["score_20m"] for row in expected}) == 3
    for k, row in enumerate(expected):
        entry, mean = score(list(track[:, k]))
        assert (float(row["score_20m_from"]), float(row["score_20m"])) == (pytest.approx(entry / 10), mean), k
    readings = fleet.readings
    assert readings.dtype.names == READING_NAMES and readings.shape == (3,)
    # At 1 Hz the last fix, 0.5 s late, measured the boat at 299 s.
    assert list(readings["gps_x"]["time"]) == [299.0] * 3
    assert not readings["gps_x"]["fresh"].any() and readings["compass"]["fresh"].all()
    assert np.isnan(korvalen.Fleet(2).readings["heel"]["value"]).all()


def reader(keep):
    """A pilot that keeps what it is handed at every tick and steers straight on."""

    def pilot(boat, time):
        keep.append((boat.x, boat.V, boat.wind_direction, boat.sensors, boat.truth, boat.readings))
        return korvalen.Setpoints(0.3, 1.0)

    return pilot


def test_a_python_pilot_reads_the_sensors_not_the_truth():
    seen = []
    run = korvalen.run(duration=20, sensors="typical", seed=4, conditions=SHIFTY, pilot=reader(seen))
    # Tick n + 1's pilot reads the boat as tick n left it: row n of the log.
    for n in range(1, len(seen)):
        readings = seen[n][5]
        assert [r.value for r in readings] == [run[name][n - 1] for name in READING_NAMES]
        assert readings.compass.time == pytest.approx(n / 10)
    assert [math.isnan(v) for v in seen[5][:3]] == [True] * 3 and seen[5][3:5] == (True, False)
    # The GPS at 5 Hz, 0.1 s late: the fix of tick 0 new at tick 1's end, then every second tick.
    assert [s[5].gps_x.fresh for s in seen[:6]] == [False, True, False, True, False, True]

    truth = []
    korvalen.run(duration=2, sensors="typical", pilot_sees_truth=True, pilot=reader(truth))
    assert not math.isnan(truth[5][0]) and truth[5][3:5] == (True, True)
    # Without sensors the readings are the truth, new at every tick.
    none = []
    korvalen.run(duration=2, pilot=reader(none))
    assert none[5][3:5] == (False, True)
    assert none[5][5].gps_x == korvalen.Reading(none[5][0], 0.5, True)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: korvalen.run(sensors="typical", gps_rate=20), ValueError,
         "gps_rate: 20 is out of range (0.1 to 10 Hz)"),
        (lambda: korvalen.Fleet(2, gps_glitch=0.1), ValueError, "gps_glitch: expected (p, size), got 0.1"),
        (lambda: korvalen.run(sensors="/nonexistent"), korvalen.SensorProfileError,
         "sensors: /nonexistent: cannot read"),
        (lambda: korvalen.run(gps_speed=1), TypeError, "run() got an unexpected keyword argument 'gps_speed'"),
        (lambda: korvalen.run(pilot_sees_truth=1), TypeError, "pilot_sees_truth: expected True or False, got 1"),
        (lambda: korvalen.run(sensors="poor", pilot=V1_PILOT), korvalen.PilotError,
         "speaks version 1 of the pilot interface, written for the truth"),
        (lambda: kenv.StationKeeping(observation="readings"), ValueError,
         "observation: expected 'state' or 'sensors', got 'readings'"),
    ],
)
def test_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_sensor_figures_are_inputs():
    assert korvalen.inputs["gps_glitch"]["default"] == (0.0, 0.0)
    assert korvalen.inputs["heel_noise"]["option"] == "--heel-noise"
    assert korvalen.inputs["sensors"]["default"] is None
    # A version 1 plug-in is given the truth when asked for.
    korvalen.run(duration=1, sensors="poor", pilot_sees_truth=True, pilot=V1_PILOT)


def test_the_sensors_observation_is_what_a_run_pilot_reads():
    # The environment's observations of the readings, and a run steered by the same
    # policy through as_pilot, step for step.
    policy = lambda o: np.array([0.4 * o[9], 0.5 + 0.01 * o[0]], dtype=np.float32)
    environment = kenv.StationKeeping(duration=30, sensors="poor", observation="sensors", seed=2,
                                      wind_direction_shift=(10, 20))
    assert environment.observation_names == kenv.SENSOR_OBSERVATION_NAMES
    observation, _ = environment.reset(seed=0)
    # The GPS is 0.5 s late: before its first fix, the boat taken at its target.
    assert list(observation[:2]) == [0, 0] and environment.observation_space.contains(observation)
    observed = [observation]
    for _ in range(30):
        observation, _, terminated, truncated, _ = environment.step(policy(observation))
        observed.append(observation)
    assert truncated and not terminated
    given = []
    run = korvalen.run(duration=30, sensors="poor", seed=2, wind_direction_shift=(10, 20), pilot_sees_truth=True,
                       pilot=kenv.as_pilot(lambda o: given.append(o) or policy(o), observation="sensors"))
    assert np.array_equal(np.array(given), np.array(observed[:30]))
    assert environment.boat["x"] == run.x[-1]

    vector = kenv.StationKeepingVector(3, duration=30, sensors="typical", observation="sensors", jobs=2)
    observations, _ = vector.reset(seed=0)
    assert observations.shape == (3, len(kenv.SENSOR_OBSERVATION_NAMES))
    # The default observation stays the boat's state, sensors or not.
    assert kenv.StationKeeping(sensors="typical").observation_names == kenv.OBSERVATION_NAMES
