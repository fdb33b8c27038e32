"""korvalen.Boat and korvalen.random: the program's boat and sequence, bit for bit."""

import copy
import pickle
import threading

import numpy as np
import pytest

import korvalen
from conftest import COLUMN_TYPES, sim_csv

SINGLE = {"x", "y", "theta", "v", "omega", "deltav", "deltag", "phi", "dphi", "capd"}


def test_every_field_at_its_width_with_its_value_at_construction():
    boat = korvalen.Boat()
    assert len(korvalen.Boat.FIELDS) == 34
    for name in korvalen.Boat.FIELDS:
        value = getattr(boat, name)
        assert type(value) is (np.float32 if name in SINGLE else float), name
        assert korvalen.BOAT_DTYPE.fields[name][0] == (np.float32 if name in SINGLE else np.float64), name
    # The single-precision pi/6, and the same widened to double in cap.
    assert boat.theta == boat.capd == np.float32(0.5235988)
    assert boat.cap == 0.5235987901687622
    assert (boat.y, boat.v, boat.q, boat.xd, boat.yd) == (1, 3, 3, 250, 250)
    assert (boat.V, boat.fg, boat.fv, boat.u1, boat.u2) == (0, 0, 0, 0, 0)


def test_assignment_rounds_once_to_the_fields_width():
    boat = korvalen.Boat()
    boat.x = 0.1  # the double nearest 0.1, rounded to float32
    boat.xd = 0.1
    assert boat.x == np.float32(0.1) and boat.xd == 0.1
    boat.theta = np.float64(1 / 3)
    assert boat.theta == np.float32(1 / 3)
    boat.q = 2
    assert boat.q == 2.0


def test_a_copy_is_a_value_of_its_own():
    boat = korvalen.Boat()
    twin = copy.copy(boat)
    assert twin == boat
    twin.xd = 10
    assert twin != boat and boat.xd == 250
    boat.u2 = float("nan")
    boat.theta = np.float32(1 / 3)
    assert copy.deepcopy(boat) == boat  # the same bits, NaN included
    assert pickle.loads(pickle.dumps(boat)) == boat


def test_a_boat_is_made_from_fields_by_name_as_its_repr_writes_it():
    boat = korvalen.Boat(V=10, xd=-40.5, theta=0.1)
    assert (boat.V, boat.xd, boat.theta, boat.y) == (10.0, -40.5, np.float32(0.1), 1)
    boat.evolution(0.1, 0.2, 0.3)
    assert eval(repr(boat), {"Boat": korvalen.Boat}) == boat
    for call, message in [
        (lambda: korvalen.Boat(1), "Boat: takes its fields by name, as Boat(V=10.0, xd=100.0), got (1,)"),
        (lambda: korvalen.Boat(sail=1.0), "Boat: no field 'sail'"),
        (lambda: korvalen.Boat(x=True), "x: expected a number, got True"),
    ]:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value) == message


def test_random_sequence_starts_skips_and_belongs_to_each_thread():
    korvalen.random.start()
    first = [korvalen.random.draw() for _ in range(5)]
    assert first[:3] == [1410184549, 672584604, 1915668986]
    korvalen.random.start(skip=3)
    assert korvalen.random.draw() == first[3]
    korvalen.random.start()
    korvalen.random.skip(4)
    assert korvalen.random.draw() == first[4]

    # Another thread's sequence starts at the start and leaves this one alone.
    korvalen.random.start()
    korvalen.random.draw()
    seen = []
    other = threading.Thread(target=lambda: seen.append(korvalen.random.draw()))
    other.start()
    other.join()
    assert seen == [first[0]] and korvalen.random.draw() == first[1]


def test_ticks_from_python_give_korvalen_sims_log_bit_for_bit():
    # The simulation clock written in Python: repaints, guidage, consigneVoile, evolution.
    wind, target, skip, repaints = 9.5, (40.0, -30.0), 777, 3
    log = sim_csv("--duration", 60, "--wind", wind, "--target", "40,-30", "--skip", skip,
                  "--repaints-per-tick", repaints)
    korvalen.random.start(skip)
    boat = korvalen.Boat()
    boat.V = wind
    boat.xd, boat.yd = target
    for n in range(len(log["tick"])):
        for _ in range(repaints):
            boat.V = wind
            korvalen.random.draw()
        w2 = np.float32(boat.guidage(0.1))
        w1 = boat.consigneVoile()
        boat.evolution(0.1, w1, w2)
        row = {name: getattr(boat, name) for name in korvalen.Boat.FIELDS}
        row.update(w1=w1, w2=w2)
        for column, values in log.items():
            if column in row:
                expected = values[n]
                assert COLUMN_TYPES[column](row[column]).tobytes() == expected.tobytes(), (n + 1, column)
