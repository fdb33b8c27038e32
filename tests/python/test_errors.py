"""Wrong types, shapes and values raise Python exceptions with korvalen-sim's words."""

import threading

import numpy as np
import pytest

import korvalen
from korvalen import env as kenv

fleet = korvalen.Fleet(4, jobs=2)
environment, vector = kenv.StationKeeping(), kenv.StationKeepingVector(2)
environment.reset()
vector.reset()

# The limits of a run's inputs, as korvalen-sim has them.
limits = korvalen.inputs


def out_of_range(keyword, value):
    return f"{keyword}: {value!r} is out of range ({limits[keyword]['range']})"


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: korvalen.Fleet(2, wind=limits["wind"]["high"] + 20), ValueError,
         out_of_range("wind", limits["wind"]["high"] + 20)),
        (lambda: korvalen.Fleet(2, wind=float("nan")), ValueError, "wind: nan is not a finite number"),
        (lambda: korvalen.Fleet(2, wind="10"), TypeError, "wind: expected a number, got '10'"),
        (lambda: korvalen.Fleet(2, target=(1, 2, 3)), ValueError, "target: expected (x, y), got (1, 2, 3)"),
        (lambda: korvalen.Fleet(2, target=(0, 2 * limits["target"]["high"])), ValueError,
         out_of_range("target", 2 * limits["target"]["high"])),
        (lambda: korvalen.Fleet(2, skip=-1), ValueError, out_of_range("skip", -1)),
        (lambda: korvalen.Fleet(2, skip=limits["skip"]["high"] + 1), ValueError,
         out_of_range("skip", limits["skip"]["high"] + 1)),
        (lambda: korvalen.Fleet(2, skip=1.5), TypeError, "skip: 1.5 is not " + limits["skip"]["range"]),
        (lambda: korvalen.Fleet(2, jobs=0), ValueError, out_of_range("jobs", 0)),
        (lambda: korvalen.Fleet(2, jobs=limits["jobs"]["high"] + 1), ValueError,
         out_of_range("jobs", limits["jobs"]["high"] + 1)),
        (lambda: korvalen.Fleet(2, duration=-1), ValueError, "duration: must not be negative, got -1"),
        (lambda: korvalen.Fleet(2, duration=0.01), ValueError, "duration: must be at least one tick of 0.1 s, got 0.01"),
        (lambda: korvalen.Fleet(2, repaints=limits["repaints"]["high"] + 1), ValueError,
         out_of_range("repaints", limits["repaints"]["high"] + 1)),
        (lambda: korvalen.run(duration=limits["duration"]["high"] * 2), ValueError,
         out_of_range("duration", limits["duration"]["high"] * 2)),
        (lambda: korvalen.Fleet(0), ValueError, "n: 0 is out of range (a whole number from 1 to 1000000)"),
        (lambda: korvalen.run(wind_direction=400), ValueError, out_of_range("wind_direction", 400)),
        (lambda: korvalen.run(wind_direction_shift=(10,)), ValueError,
         "wind_direction_shift: expected (sigma_deg, tau_s), got (10,)"),
        (lambda: korvalen.Fleet(2, wind_speed_shift=(-1, 20)), ValueError, out_of_range("wind_speed_shift", -1)),
        (lambda: korvalen.run(current="0.1,0"), ValueError, "current: expected (x, y), got '0.1,0'"),
        (lambda: korvalen.run(seed=0.5), TypeError, "seed: 0.5 is not " + limits["seed"]["range"]),
        (lambda: korvalen.run(conditions="/nonexistent"), korvalen.ConditionSetError, "conditions: "),
        (lambda: setattr(fleet, "current", np.zeros((3, 2))), ValueError,
         "current: expected (x, y) for all or one per boat, shape (4, 2), got shape (3, 2)"),
        (lambda: setattr(fleet, "wind_direction", 361), ValueError, out_of_range("wind_direction", 361)),
        (lambda: fleet.step(w1=np.zeros(3), w2=np.zeros(4)), ValueError,
         "w1: expected 4 values, one per boat, got shape (3,)"),
        (lambda: fleet.step(w1=np.zeros((4, 1)), w2=np.zeros(4)), ValueError, "w1: expected 4 values"),
        (lambda: fleet.step(w1=np.zeros(4)), ValueError, "step: w1 and w2 go together"),
        (lambda: fleet.step(w1=["a"] * 4, w2=np.zeros(4)), TypeError, "w1: expected an array of numbers"),
        (lambda: fleet.step(w1=["1"] * 4, w2=np.zeros(4)), TypeError, "w1: expected an array of numbers, got ['1', "),
        (lambda: fleet.step(u1=np.zeros(4), u2=np.zeros(4, complex)), TypeError, "u2: expected an array of numbers"),
        (lambda: fleet.step(u1=np.zeros(4, bool), u2=np.zeros(4)), TypeError, "u1: expected an array of numbers"),
        (lambda: fleet.step(ticks=-1), ValueError, "ticks: -1 is out of range"),
        (lambda: fleet.reset(boats=[4]), ValueError, "boats: 4 is out of range (a whole number from 0 to 3)"),
        (lambda: fleet.reset(boats=[0, 1], runs=[1, 2, 3]), ValueError, "runs: expected 2 run numbers"),
        (lambda: setattr(korvalen.Boat(), "x", "1"), TypeError, "x: expected a number, got '1'"),
        (lambda: korvalen.Boat().evolution(0.1, "a", 0), TypeError, "w1: expected a number, got 'a'"),
        # The step's arguments by the fields' rule: no bool, no array.
        (lambda: korvalen.Boat().evolution(0.1, True, 0), TypeError, "w1: expected a number, got True"),
        (lambda: korvalen.Boat().evolution(0.1, 0, np.array([1.0])), TypeError,
         "w2: expected a number, got array([1.])"),
        (lambda: korvalen.Boat().evolutionWithRates(np.array([[0.1], [0.1]]), 0, 0), TypeError,
         "dT: expected a number, got array([[0.1],        [0.1]])"),
        (lambda: korvalen.Boat().guidage(None), TypeError, "dT: expected a number, got None"),
        # One line naming the argument and what it takes, long values cut short.
        (lambda: korvalen.run(log="yes"), TypeError, "log: expected True or False, got 'yes'"),
        (lambda: korvalen.run(duration=1)[5], TypeError, "column: expected a column's name (str), got 5"),
        (lambda: korvalen.replay("r.txt", log=1), TypeError, "log: expected True or False, got 1"),
        (lambda: korvalen.run(duration=10**400), ValueError,
         "duration: 1000000000000000... (401 digits) is out of range"),
        (lambda: korvalen.Fleet(10**5000), ValueError,
         "n: a whole number of about 5001 digits is out of range"),
        (lambda: setattr(korvalen.Boat(), "x", "y" * 500), TypeError,
         "x: expected a number, got '" + "y" * 51 + "... (502 characters)"),
        (lambda: korvalen.run(scenario=5), TypeError,
         "scenario: expected a file name (str, bytes or os.PathLike), got 5"),
        (lambda: korvalen.run(scenario="a\0b"), ValueError, "scenario: embedded null byte"),
        (lambda: korvalen.replay(3.5), TypeError, "recording: expected a file name (str, bytes or os.PathLike), got 3.5"),
        (lambda: korvalen.run(pilot=5), TypeError,
         'pilot: expected a plug-in, "FILE[:ARGS]" or an os.PathLike, or a callable pilot(boat, time), got 5'),
        (lambda: korvalen.replay("r.txt", pilot=print), TypeError,
         'pilot: expected a plug-in, "FILE[:ARGS]" or an os.PathLike, got <built-in function print>'),
        (lambda: korvalen.random.skip(-5), ValueError,
         f"n: -5 is out of range (a whole number from 0 to {2**63 - 1})"),
        (lambda: environment.step([1.0]), ValueError, "action: expected shape (2,) (w1, heading), got (1,)"),
        (lambda: vector.step(np.zeros(2)), ValueError, "action: expected shape (2, 2)"),
        (lambda: kenv.StationKeeping().reset(seed=-1), ValueError, "seed: -1 is out of range"),
        (lambda: kenv.StationKeeping().reset(options={"gust": 3}), ValueError, "options: unknown option 'gust'"),
        (lambda: kenv.StationKeeping(step_duration=0), ValueError, "step_duration: must be at least one tick"),
        (lambda: fleet.step(w1=np.zeros(4), w2=np.zeros(4), u1=np.zeros(4), u2=np.zeros(4)), ValueError,
         "step: either setpoints (w1, w2) or rates (u1, u2), not both"),
        (lambda: fleet.step(u2=np.zeros(4)), ValueError, "step: u1 and u2 go together"),
        (lambda: korvalen.run(pilot="/nonexistent.so"), korvalen.PilotError,
         "pilot: pilot '/nonexistent.so': cannot read it: No such file or directory"),
        (lambda: korvalen.run(pilot=""), korvalen.PilotError, "pilot: missing file name"),
    ],
)
def test_errors_say_what_is_wrong(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value) and "\n" not in str(raised.value)


def test_a_fleet_stepped_from_two_threads_at_once_refuses_the_second():
    big = korvalen.Fleet(2000, jobs=2)
    errors = []

    def step():
        try:
            big.step(ticks=200)
        except RuntimeError as error:
            errors.append(str(error))

    threads = [threading.Thread(target=step) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    # Every call either stepped the fleet whole or was refused; none crashed.
    stepped = 4 - len(errors)
    assert stepped >= 1 and (big.ticks == 200 * stepped).all()
    assert all(e == "the fleet is being stepped by another thread" for e in errors)


def test_the_inputs_are_korvalen_sims_with_their_defaults():
    # Every keyword that run() takes with a limit is in the table, with a default that
    # a run takes as it is.
    assert {"duration", "wind", "target", "repaints", "skip", "jobs", "wind_direction", "wind_direction_shift",
            "wind_speed_shift", "current", "seed", "conditions"} <= set(limits)
    assert limits["current"]["option"] == "--current" and limits["current"]["default"] == (0.0, 0.0)
    assert limits["repaints"]["option"] == "--repaints-per-tick"
    assert limits["jobs"]["default"] is None
    run = korvalen.run(**{k: limits[k]["default"] for k in ("wind", "target", "repaints", "skip", "wind_direction",
                                                            "wind_direction_shift", "wind_speed_shift",
                                                            "current", "seed")}, duration=1)
    assert run.summary == korvalen.run(duration=1).summary
    with pytest.raises(TypeError):
        limits["wind"] = {}
