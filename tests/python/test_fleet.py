"""korvalen.Fleet: each boat is one run of a korvalen-sim sweep, whatever the threads."""

import json
import os

import numpy as np
import pytest

import korvalen
from conftest import COLUMN_TYPES, distances, field_bits, score, sim_csv, sweep_results

# A sweep short enough for a test, long enough for a complete score: the boats come
# within 20 m after about 43 s.
WIND, TARGET, SKIP, DURATION, REPAINTS = 11, (100.0, 100.0), 5000, 400, 10
SWEEP = ("--sweep-wind", f"{WIND}:{WIND}:1", "--duration", DURATION, "--skip", SKIP)


def sail_and_score(fleet, ticks):
    """Steps the fleet tick by tick; each boat's score and last half as the sweep has them."""
    track = np.empty((ticks, len(fleet)))
    for n in range(ticks):
        fleet.step()
        track[n] = distances(fleet.x, fleet.y, fleet.xd, fleet.yd)
    half = track[ticks // 2 :]
    results = []
    for k in range(len(fleet)):
        entry, mean = score(list(track[:, k]))
        total = 0.0
        for d in half[:, k]:
            total += d
        results.append((entry, mean, total / len(half), half[:, k].max()))
    return results


@pytest.mark.parametrize("boats, jobs", [(3, 1), (3, 2), (5, 2)])
def test_boat_k_scores_as_run_k_of_the_sweep(boats, jobs):
    expected = sweep_results(*SWEEP, "--runs", 3, "--jobs", jobs)
    fleet = korvalen.Fleet(boats, wind=WIND, target=TARGET, skip=SKIP, jobs=jobs, duration=DURATION)
    assert fleet.jobs == jobs
    got = sail_and_score(fleet, DURATION * 10)
    for k, row in enumerate(expected):
        entry, mean, half_mean, half_max = got[k]
        assert int(row["skip"]) == SKIP + k * fleet.draws_per_run
        assert float(row["score_20m_from"]) == pytest.approx(entry / 10)
        assert (float(row["score_20m"]), float(row["last_half_mean"]), float(row["last_half_max"])) == (
            mean, half_mean, half_max), k


SHIFTY = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "conditions", "shifty")


def test_with_conditions_boat_k_scores_as_run_k_of_the_sweep():
    # Boat k's shifts are keyed by its run, as run k's of the sweep.
    conditions = ("--conditions", SHIFTY, "--seed", 7)
    expected = sweep_results(*SWEEP, "--runs", 3, "--jobs", 2, *conditions)
    fleet = korvalen.Fleet(3, wind=WIND, target=TARGET, skip=SKIP, jobs=2, duration=DURATION, conditions=SHIFTY,
                           seed=7)
    got = sail_and_score(fleet, DURATION * 10)
    assert len({tuple(row.values()) for row in expected}) == 3
    for k, row in enumerate(expected):
        entry, mean, half_mean, half_max = got[k]
        assert float(row["score_20m_from"]) == pytest.approx(entry / 10)
        assert (float(row["score_20m"]), float(row["last_half_mean"]), float(row["last_half_max"])) == (
            mean, half_mean, half_max), k
    assert (fleet.wind_direction == 0).all() and (fleet.current == [0.15, 0]).all()
    assert len(set(fleet.wind_from)) == 3


def test_conditions_written_into_the_boats_are_those_they_were_made_with():
    made = korvalen.Fleet(3, jobs=1, wind_direction=45, current=(0.2, -0.1))
    written = korvalen.Fleet(3, jobs=1)
    written.wind_direction = 45
    written.current = [(0.2, -0.1)] * 3
    for fleet in (made, written):
        fleet.step(ticks=200)
        fleet.reset(runs=[4, 5, 6])  # the conditions stay through a restart, as the wind does
        fleet.step(ticks=200)
    assert field_bits(made.boats) == field_bits(written.boats)
    assert (written.wind_direction == 45).all() and (written.current == [0.2, -0.1]).all()
    # One boat turned: it alone sails elsewhere.
    other = korvalen.Fleet(3, jobs=1)
    other.wind_direction = [0, 90, 0]
    other.step(ticks=100)
    plain = korvalen.Fleet(3, jobs=1)
    plain.step(ticks=100)
    assert other.x[0] == plain.x[0] and other.x[2] == plain.x[2] and other.x[1] != plain.x[1]


def test_every_field_of_a_boat_follows_its_runs_log():
    fleet = korvalen.Fleet(4, wind=WIND, target=TARGET, skip=SKIP, jobs=2, duration=DURATION, repaints=REPAINTS)
    k = 2
    log = sim_csv("--duration", 50, "--wind", WIND, "--skip", SKIP + k * fleet.draws_per_run)
    for n in range(len(log["tick"])):
        fleet.step()
        for column, values in log.items():
            if column in ("tick", "time"):
                continue
            got = getattr(fleet, column)[k]
            assert COLUMN_TYPES[column](got).tobytes() == values[n].tobytes(), (n + 1, column)


def test_with_a_scenario_and_a_plug_in_boat_k_follows_the_log_of_run_k_of_the_sweep(tmp_path):
    scenario = tmp_path / "scenario.csv"
    scenario.write_text("time,wind,target_x,target_y,repaints\n10,4,,,2\n30,12,-40,80,\n")
    pilot = os.path.join(os.environ.get("KORVALEN_PILOTS", ""), "circuit-pilot.so")
    inputs = ("--scenario", scenario, "--pilot", pilot)
    runs = sweep_results(*SWEEP, "--runs", 3, *inputs)
    fleet = korvalen.Fleet(3, wind=WIND, target=TARGET, skip=SKIP, jobs=2, duration=DURATION, scenario=scenario,
                           pilot=pilot)
    logs = [sim_csv("--duration", 45, "--wind", WIND, "--skip", row["skip"], *inputs) for row in runs]
    for n in range(len(logs[0]["tick"])):
        fleet.step()
        for k, log in enumerate(logs):
            for column, values in log.items():
                if column not in ("tick", "time"):
                    assert COLUMN_TYPES[column](getattr(fleet, column)[k]).tobytes() == values[n].tobytes(), (
                        k, n + 1, column)
    with pytest.raises(ValueError, match="its own pilot"):
        fleet.step(w1=np.zeros(3), w2=np.zeros(3))
    with pytest.raises(TypeError, match="pilot"):
        korvalen.Fleet(2, pilot=lambda boat, time: None)


def test_setpoints_steer_every_boat_as_evolution_does_on_any_number_of_threads():
    rng = np.random.default_rng(7)
    w1 = rng.uniform(-1.5, 1.5, (20, 40)).astype(np.float32)
    w2 = rng.uniform(-3, 3, (20, 40)).astype(np.float64)  # rounded to float32 by the fleet
    fleets = [korvalen.Fleet(40, skip=3, duration=10, repaints=2, jobs=j) for j in (1, 2)]
    for fleet in fleets:
        for n in range(20):
            fleet.step(w1=w1[n], w2=w2[n], ticks=3)
    assert field_bits(fleets[0].boats) == field_bits(fleets[1].boats)
    assert (fleets[0].sequences == fleets[1].sequences).all()

    # Boat 5 by hand: its sequence starts as run 5, the repaints write the wind and draw.
    korvalen.random.start(3 + 5 * fleets[0].draws_per_run)
    boat = korvalen.Boat()
    boat.V, boat.xd, boat.yd = 10, 100, 100
    for n in range(20):
        for _ in range(3):
            for _ in range(2):
                boat.V = 10
                korvalen.random.draw()
            boat.evolution(0.1, w1[n, 5], w2[n, 5])
    by_hand = np.array(tuple(getattr(boat, f) for f in boat.FIELDS), dtype=korvalen.BOAT_DTYPE)
    assert field_bits(fleets[0].boats[5]) == field_bits(by_hand)


def test_state_is_seen_without_copies_and_written_through():
    fleet = korvalen.Fleet(8, jobs=2)
    assert np.shares_memory(fleet.x, fleet.boats) and fleet.x.base is not None
    fleet.xd[:] = -50  # a new target for every boat
    fleet.wind[3] = 4.0
    fleet.step(ticks=2)
    assert (fleet.boats["xd"] == -50).all()
    assert fleet.V[3] in (3.5, 4.5) and fleet.V[0] in (9.5, 10.5)
    assert (fleet.ticks == 2).all()
    assert all(getattr(fleet, name).flags.writeable for name in ("boats", "x", "w1", "wind", "sequences"))
    # The ticks are the fleet's count: read-only, and no view of them can be made writeable.
    with pytest.raises(ValueError):
        fleet.ticks[0] = 5
    with pytest.raises(ValueError):
        fleet.ticks.setflags(write=True)


def test_reset_restarts_boats_as_runs_and_leaves_the_callers_sequence_alone():
    korvalen.random.start()
    fleet = korvalen.Fleet(3, skip=11, duration=5, jobs=2)
    fresh = korvalen.Fleet(3, skip=11, duration=5, jobs=1)
    fleet.step(ticks=30)
    assert korvalen.random.draw() == 1410184549  # stepping drew nothing from this thread

    fleet.reset(boats=[0, 2], runs=[2, 0])
    assert field_bits(fleet.boats[0]) == field_bits(fresh.boats[2]) and (fleet.ticks == [0, 30, 0]).all()
    fleet.step(ticks=4)
    fresh.step(ticks=4)
    assert field_bits(fleet.boats[0]) == field_bits(fresh.boats[2])
    assert field_bits(fleet.boats[2]) == field_bits(fresh.boats[0])

    # The program's reset: a new boat, the sequence going on where it stood.
    sequence = fleet.sequences[1]
    fleet.reset(boats=[1])
    assert fleet.sequences[1] == sequence
    assert field_bits(fleet.boats[1]) == field_bits(korvalen.Fleet(1, skip=11).boats[0])


def test_fleets_equal_field_for_field_are_equal_byte_for_byte():
    # The records' padding is zero: the same state hashes and saves the same.
    fleets = [korvalen.Fleet(5, skip=s, duration=3, jobs=1) for s in (0, 0)]
    for fleet in fleets:
        fleet.step(ticks=7)
        fleet.reset(boats=[1, 3])
    assert fleets[0].boats.tobytes() == fleets[1].boats.tobytes()
    held = np.zeros(korvalen.BOAT_DTYPE.itemsize, dtype=bool)
    for name in korvalen.BOAT_DTYPE.names:
        width, offset = korvalen.BOAT_DTYPE.fields[name]
        held[offset : offset + width.itemsize] = True
    records = np.frombuffer(fleets[0].boats.tobytes(), dtype=np.uint8).reshape(5, -1)
    assert (~held).sum() == 8 and (records[:, ~held] == 0).all()


COURSE = {"task": "course", "marks": [{"x": 100, "y": 100}, {"x": 40, "y": 140}, {"x": 120, "y": 30}], "radius": 8}


def test_with_a_course_boat_k_sails_and_scores_as_run_k_of_the_sweep(tmp_path):
    task = tmp_path / "course.json"
    task.write_text(json.dumps(COURSE))
    expected = sweep_results(*SWEEP, "--runs", 3, "--jobs", 2, "--task", task)
    fleet = korvalen.Fleet(3, wind=WIND, skip=SKIP, jobs=2, duration=DURATION, task=task)
    assert (fleet.xd == 100).all() and (fleet.next_mark == 0).all()
    # Every tick scored against the target it had: the marks move it.
    got = sail_and_score(fleet, DURATION * 10)
    scores = fleet.task_scores()
    for k, row in enumerate(expected):
        entry, mean, half_mean, half_max = got[k]
        assert (float(row["score_20m"]), float(row["last_half_mean"]), float(row["last_half_max"])) == (
            mean, half_mean, half_max), k
        assert scores[k] == {"task": "course", "score": float(row["task_score"]),
                             "marks_reached": float(row["marks_reached"]), "time": float(row["time"]),
                             "reason": ""}, k
    assert (fleet.next_mark == 3).all() and (fleet.xd == 120).all() and (fleet.yd == 30).all()
    # Boat 1's every field at the end is run 1's, bit for bit.
    log = sim_csv("--duration", DURATION, "--wind", WIND, "--skip", expected[1]["skip"], "--task", task)
    for column, values in log.items():
        if column not in ("tick", "time"):
            assert COLUMN_TYPES[column](getattr(fleet, column)[1]).tobytes() == values[-1].tobytes(), column
    # A restarted boat sails the course again from its first mark, its track and score anew.
    fleet.reset(boats=[0], runs=[0])
    assert fleet.next_mark.tolist() == [0, 3, 3] and fleet.xd[0] == 100
    assert fleet.task_scores()[0] == {"task": "course", "score": None, "marks_reached": 0.0, "time": None,
                                      "reason": fleet.task_scores()[0]["reason"]}


def test_a_fleets_task_is_checked_as_a_runs_and_areas_may_be_scored_as_one_heat():
    assert korvalen.Fleet(2, jobs=1).task_scores() is None
    with pytest.raises(ValueError, match="target: cannot be given with task"):
        korvalen.Fleet(2, task=COURSE, target=(5, 5))
    with pytest.raises(korvalen.TaskError, match="degrees"):
        korvalen.Fleet(2, task={"task": "station-keeping", "target": [60.1, 19.9]})
    area = {"task": "area-scanning", "origin": {"x": 60, "y": 60}, "i_to": {"x": 140, "y": 60},
            "j_to": {"x": 60, "y": 140}, "cells": [8, 8]}
    fleet = korvalen.Fleet(2, jobs=1, task=area)
    assert (fleet.xd == 100).all() and (fleet.yd == 100).all() and (fleet.next_mark == 0).all()
    fleet.reset(runs=[0])  # two boats on the same run visit the same cells at the same ticks
    fleet.step(ticks=1200)
    alone, heat = fleet.task_scores(), fleet.task_scores(heat=True)
    assert alone[0] == alone[1] and alone[0]["score"] > 1
    # Each cell shared: the first boat given ranks first on ties, the second earns half.
    assert heat[0]["score"] == alone[0]["score"] and heat[1]["score"] == alone[1]["score"] / 2
