"""Pilots at both levels: plug-ins and Python callables in runs, rates in fleets."""

import os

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


def test_what_a_python_pilot_raises_ends_the_run():
    def failing(boat, time):
        if time >= 1:
            raise ZeroDivisionError("the pilot's own fault")
        return korvalen.Setpoints(0, 0)

    with pytest.raises(ZeroDivisionError, match="the pilot's own fault"):
        korvalen.run(duration=10, pilot=failing)
    with pytest.raises(TypeError, match=r"pilot: expected korvalen.Setpoints\(w1, w2\) or korvalen.Rates\(u1, u2\), got \(1, 2\)"):
        korvalen.run(duration=10, pilot=lambda boat, time: (1, 2))
