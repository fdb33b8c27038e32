"""Pilots at both levels: plug-ins and Python callables in runs, rates in fleets."""

import copy
import os
import pathlib

import numpy as np
import pytest

import korvalen
from conftest import SIM, field_bits, sim

PILOTS = os.environ.get("KORVALEN_PILOTS", "")
TEST_PILOT = os.environ.get("KORVALEN_TEST_PILOT", "")


@pytest.mark.parametrize("pilot", ["circuit-pilot.so", "hold-pilot.so:gain=0.3", "TEST:rates=0.1,-0.2"])
def test_a_plug_in_steers_a_run_as_it_steers_korvalen_sims(tmp_path, pilot):
    pilot = pilot.replace("TEST", TEST_PILOT) if pilot.startswith("TEST") else os.path.join(PILOTS, pilot)
    arguments = ["--duration", 120, "--wind", 12, "--pilot", pilot]
    run = korvalen.run(duration=120, wind=12, pilot=pilot)
    assert run.summary == sim(*arguments) and "\npilot: " in run.summary
    run.to_csv(tmp_path / "python.csv")
    sim(*arguments, "--csv", tmp_path / "sim.csv")
    assert (tmp_path / "python.csv").read_bytes() == (tmp_path / "sim.csv").read_bytes()


def test_a_python_pilot_at_the_rate_level_steps_as_a_plug_in_does():
    # The test plug-in answers the rates 0.1 and -0.2 at every tick; so does this pilot,
    # which also tries to move the boat (not taken) and writes the leg (taken).
    times = []

    def rates(boat, time):
        times.append(time)
        boat.x, boat.q = 1e6, 2
        return korvalen.Rates(0.1, -0.2)

    python = korvalen.run(duration=30, pilot=rates)
    plug_in = korvalen.run(duration=30, pilot=TEST_PILOT + ":rates=0.1,-0.2")
    assert times[:3] == [0.0, 0.1, 0.2] and len(times) == 300
    assert (python.q == 2).all() and (python.x < 1e3).all()
    for column in ("x", "y", "theta", "v", "omega", "deltav", "deltag", "V", "fg", "fv", "u1", "u2"):
        assert python[column].tobytes() == plug_in[column].tobytes(), column
    assert (python.u1 == 0.1).all() and (python.w1 == 0).all()  # the setpoints stay the last ones
    assert "\npilot: test_a_python_pilot_at_the_rate_level_steps_as_a_plug_in_does.<locals>.rates, written in Python\n" \
        in python.summary


def test_a_fleet_steps_with_rates_as_evolution_with_rates_does_on_any_number_of_threads():
    rng = np.random.default_rng(3)
    u1, u2 = rng.uniform(-0.5, 0.5, (2, 10, 40))
    fleets = [korvalen.Fleet(40, skip=9, duration=20, repaints=3, jobs=j) for j in (1, 2)]
    for fleet in fleets:
        fleet.step(w1=np.full(40, 0.25), w2=np.full(40, 1.5))
        for n in range(10):
            fleet.step(u1=u1[n], u2=u2[n], ticks=2)
    assert field_bits(fleets[0].boats) == field_bits(fleets[1].boats)
    assert (fleets[0].w1 == np.float32(0.25)).all()  # the last setpoints, kept

    # Boat 7 by hand.
    korvalen.random.start(9 + 7 * fleets[0].draws_per_run)
    boat = korvalen.Boat()
    boat.V, boat.xd, boat.yd = 10, 100, 100
    for n in range(-1, 10):
        for _ in range(1 if n < 0 else 2):
            for _ in range(3):
                boat.V = 10
                korvalen.random.draw()
            if n < 0:
                boat.evolution(korvalen.DT, 0.25, 1.5)
            else:
                boat.evolutionWithRates(korvalen.DT, u1[n, 7], u2[n, 7])
    by_hand = np.array(tuple(getattr(boat, f) for f in boat.FIELDS), dtype=korvalen.BOAT_DTYPE)
    assert field_bits(fleets[0].boats[7]) == field_bits(by_hand)


def test_what_a_python_pilot_raises_ends_the_run_and_tells_the_tick():
    def failing(boat, time):
        if time >= 1:
            raise ZeroDivisionError("the pilot's own fault")
        return korvalen.Setpoints(0, 0)

    # The pilot's own exception, its message unchanged, with a note of the tick.
    # (pytest 8 matches the notes too, so the message is compared itself.)
    with pytest.raises(ZeroDivisionError) as raised:
        korvalen.run(duration=10, pilot=failing)
    assert str(raised.value) == "the pilot's own fault"
    assert raised.value.__notes__ == ["raised by the pilot of korvalen.run() at tick 11 (time 1 s)"]
    # Answers of no meaning, named with their tick.
    answers = [
        ((1, 2), TypeError,
         r"pilot, tick 3 \(time 0.2 s\): expected korvalen.Setpoints\(w1, w2\) or korvalen.Rates\(u1, u2\), got \(1, 2\)"),
        (korvalen.Setpoints(True, 0), TypeError, r"^pilot, tick 3 \(time 0.2 s\): w1: expected a number, got True$"),
        (korvalen.Rates(0, 10**400), ValueError, r"^pilot, tick 3 \(time 0.2 s\): u2: 1000000000000000\.\.\. \(401 digits\) is out of range$"),
    ]
    for answer, error, message in answers:
        with pytest.raises(error, match=message):
            korvalen.run(duration=10, pilot=lambda boat, time: answer if time > 0.15 else korvalen.Rates(0, 0))


def test_what_a_python_pilot_draws_leaves_the_runs_gusts_alone():
    # A look-ahead pilot steps a copy of the boat, draws, restarts the sequence and sails
    # a run of its own; the run's log is that of the same answers without any of it.
    def ahead(boat, time):
        twin = copy.copy(boat)
        twin.evolution(korvalen.DT, 0.3, 1.0)
        korvalen.random.draw()
        korvalen.random.start(17)
        if time == 0.5:
            korvalen.run(duration=1, pilot=lambda b, t: korvalen.Setpoints(0, 0))
        return korvalen.Setpoints(0.3, 1.0)

    plain = korvalen.run(duration=20, skip=40, pilot=lambda boat, time: korvalen.Setpoints(0.3, 1.0))
    looked_ahead = korvalen.run(duration=20, skip=40, pilot=ahead)
    for column in plain.columns:
        assert plain[column].tobytes() == looked_ahead[column].tobytes(), column


def test_a_python_pilot_gets_a_boat_of_its_own_at_every_tick_which_it_may_keep():
    # The pilot keeps every other tick's boat (the ticks in between hand out a boat that
    # nobody keeps).
    kept = []

    def keeping(boat, time):
        if round(time * 10) % 2 == 1:
            kept.append(boat)
        return korvalen.Setpoints(0.3, 1.0)

    run = korvalen.run(duration=4, pilot=keeping)
    assert len({id(boat) for boat in kept}) == len(kept) == 20
    # Each as its tick started: tick n + 1 starts where tick n ended.
    assert [boat.x for boat in kept] == list(run.x[0::2])
    assert [boat.theta for boat in kept] == list(run.theta[0::2])


def test_a_python_pilot_finds_the_ticks_conditions_on_its_boat():
    seen = []

    def watching(boat, time):
        seen.append((boat.wind_direction, boat.current_x, boat.current_y))
        return korvalen.Setpoints(0.3, 1.0)

    run = korvalen.run(duration=20, pilot=watching, wind_direction=30, wind_direction_shift=(10, 5),
                       current=(0.15, -0.05))
    # The log's direction is the tick's, in degrees; the pilot's is the same in radians.
    assert [d for d, _, _ in seen] == pytest.approx(list(np.radians(run["wind_direction"])), rel=1e-12)
    assert len({d for d, _, _ in seen}) == 200  # shifted at every tick
    assert {(x, y) for _, x, y in seen} == {(0.15, -0.05)}
    # Without conditions, and on any Boat of one's own: the north wind over still water.
    seen.clear()
    korvalen.run(duration=1, pilot=watching)
    assert set(seen) == {(0.0, 0.0, 0.0)}
    assert (korvalen.Boat().wind_direction, korvalen.Boat().current_x) == (0.0, 0.0)


def test_a_plug_in_is_named_by_str_bytes_or_a_path_which_takes_no_arguments(tmp_path):
    hold = os.path.join(PILOTS, "hold-pilot.so")
    expected = korvalen.run(duration=5, pilot=hold).summary
    assert korvalen.run(duration=5, pilot=os.fsencode(hold)).summary == expected
    assert korvalen.run(duration=5, pilot=pathlib.Path(hold)).summary == expected
    with_arguments = korvalen.run(duration=5, pilot=hold + ":gain=0.3").summary
    assert korvalen.run(duration=5, pilot=os.fsencode(hold + ":gain=0.3")).summary == with_arguments
    # A path's ':' is part of its file name, which the loader would cut there.
    with pytest.raises(korvalen.PilotError, match="holds a ':'"):
        korvalen.run(duration=5, pilot=pathlib.Path(hold + ":gain=0.3"))
