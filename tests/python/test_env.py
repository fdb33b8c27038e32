"""korvalen.env: the station-keeping environments, deterministic and inside their spaces,
steering as a pilot of korvalen.run steers."""

import json
import math
import os
import pickle
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import korvalen
from korvalen import env as kenv
from conftest import distances, field_bits

SETTINGS = dict(wind=8.0, target=(30.0, 40.0), duration=6.0, skip=123)


def episode(environment, seed, actions):
    observation, info = environment.reset(seed=seed)
    steps = [(observation, 0.0, False, False)]
    for action in actions:
        observation, reward, terminated, truncated, info = environment.step(action)
        assert info["distance"] == -reward
        steps.append((observation, reward, terminated, truncated))
    return steps


def heading_setpoint(theta, heading):
    """The environment's heading setpoint, as its documentation writes it."""
    theta = float(theta)
    return np.float32(theta + math.remainder(float(np.float32(heading)) - theta, math.tau))


def test_seeded_episodes_repeat_and_stay_inside_their_spaces():
    environment = kenv.StationKeeping(**SETTINGS)
    environment.action_space.seed(3)
    actions = [environment.action_space.sample() for _ in range(6)]
    assert all(environment.action_space.contains(a) for a in actions)

    first = episode(environment, 5, actions)
    episode(environment, 9, actions)  # another episode between
    again = episode(kenv.StationKeeping(**SETTINGS), 5, actions)
    for (o1, r1, te1, tr1), (o2, r2, te2, tr2) in zip(first, again):
        assert o1.tobytes() == o2.tobytes() and (r1, te1, tr1) == (r2, te2, tr2)
    for observation, *_ in first:
        assert observation.dtype == np.float32 and environment.observation_space.contains(observation)
    # Six steps of 1 s end the six-second episode: truncated then, and only then.
    assert [s[3] for s in first] == [False] * 6 + [True] and not any(s[2] for s in first)
    assert first[1][0].tobytes() != episode(environment, 6, actions)[1][0].tobytes()


def test_an_episode_is_a_run_and_its_observation_what_a_pilot_sees():
    # Seed s sails boat s of a fleet with the same settings, ten ticks per step, towards
    # the heading setpoint nearest to theta.
    environment = kenv.StationKeeping(**SETTINGS)
    fleet = korvalen.Fleet(3, jobs=1, **SETTINGS)
    environment.reset(seed=2)
    for action in ([0.3, 1.0], [-0.2, 3.0], [0.5, -3.0]):
        w2 = heading_setpoint(fleet.theta[2], action[1])
        observation, reward, *_ = environment.step(np.array(action, dtype=np.float32))
        fleet.step(w1=[action[0]] * 3, w2=[w2] * 3, ticks=10)
        assert field_bits(environment.boat) == field_bits(fleet.boats[2])
        assert reward == -distances(fleet.x[2], fleet.y[2], 30.0, 40.0)
        assert observation[0] == np.float32(np.float64(fleet.x[2]) - 30.0)
        assert observation[2:4].tolist() == [np.float32(math.cos(fleet.theta[2])), np.float32(math.sin(fleet.theta[2]))]
        # The wind as the next tick's repaints write it, not V after this tick's gust.
        assert observation[8] == np.float32(8.0) and fleet.V[2] != 8.0


SHIFTY = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "conditions", "shifty")


def test_with_conditions_an_episode_is_its_runs_boat_and_observes_the_wind():
    # Seed s sails boat s of a fleet with the same conditions: run s's shifts.
    conditions = dict(conditions=SHIFTY, seed=4, wind_direction=60)
    environment = kenv.StationKeeping(**SETTINGS, **conditions)
    fleet = korvalen.Fleet(3, jobs=1, **SETTINGS, **conditions)
    assert environment.observation_names[-2:] == ("cos_wind", "sin_wind")
    observation, _ = environment.reset(seed=2)
    assert observation.shape == (11,) and observation[9:].tolist() == [np.float32(0.5), np.float32(math.sin(math.pi / 3))]
    for action in ([0.3, 1.0], [-0.2, 3.0], [0.5, -3.0]):
        w2 = heading_setpoint(fleet.theta[2], action[1])
        observation, *_ = environment.step(np.array(action, dtype=np.float32))
        fleet.step(w1=[action[0]] * 3, w2=[w2] * 3, ticks=10)
        assert field_bits(environment.boat) == field_bits(fleet.boats[2])
        direction = math.radians(fleet.wind_from[2])
        assert observation[9:].tolist() == [np.float32(math.cos(direction)), np.float32(math.sin(direction))]
        assert environment.observation_space.contains(observation)
    # Without conditions the observation is what it was.
    assert kenv.StationKeeping(**SETTINGS).reset(seed=2)[0].shape == (9,)


def test_conditions_drawn_per_episode_repeat_with_the_run_and_pickle():
    make = lambda: kenv.StationKeepingVector(3, **SETTINGS, jobs=2, current=(0.3, 0), wind_direction_shift=(10, 60),
                                             random_conditions=True)
    first, again = make(), make()
    observations, _ = first.reset(seed=5)
    assert observations.tobytes() == again.reset(seed=5)[0].tobytes()
    winds = observations[:, 9:]
    assert len({tuple(w) for w in winds}) == 3 and np.allclose(np.hypot(winds[:, 0], winds[:, 1]), 1)
    assert not np.array_equal(winds, first.reset(seed=6)[0][:, 9:])
    action = np.full((3, 2), 0.4, dtype=np.float32)
    first.reset(seed=5)
    first.step(action)
    copy = pickle.loads(pickle.dumps(first))
    for _ in range(8):  # across the episode's end and its autoreset
        assert first.step(action)[0].tobytes() == copy.step(action)[0].tobytes()


def test_the_boats_are_seen_after_every_step_without_a_copy():
    single, vector = kenv.StationKeeping(**SETTINGS), kenv.StationKeepingVector(2, **SETTINGS)
    single.reset(seed=0)
    vector.reset(seed=0)
    boat, boats = single.boat, vector.boats
    before = field_bits(boat), field_bits(boats)
    single.step(np.float32([0.3, 1.0]))
    vector.step(np.float32([[0.3, 1.0]] * 2))
    # The views taken before the step show the boats after it, as new views do.
    assert (field_bits(boat), field_bits(boats)) != before
    assert field_bits(boat) == field_bits(single.boat) and field_bits(boats) == field_bits(vector.boats)
    assert np.shares_memory(boats, vector.boats)


# Ways of writing into the environment's boats, each refused by NumPy.
WRITES = {
    "a field of the boat": lambda env, vector: env.boat.__setitem__("x", 0.0),
    "a field of the boats": lambda env, vector: vector.boats.__setitem__("x", 0.0),
    "a record": lambda env, vector: vector.boats.__setitem__(1, vector.boats[0]),
    "a field's view": lambda env, vector: np.copyto(vector.boats["theta"], 1.0),
    "the flag set back": lambda env, vector: vector.boats.setflags(write=True),
    "the flag set back on a slice": lambda env, vector: vector.boats[1:]["x"].setflags(write=True),
    "the flag set back on the boat": lambda env, vector: set_back_and_write(env.boat),
}


def set_back_and_write(boat):
    # A record's setflags() leaves its flags alone: the write after it is refused.
    boat.setflags(write=True)
    boat["x"] = 0.0


@pytest.mark.parametrize("write", WRITES.values(), ids=WRITES.keys())
def test_the_boats_are_not_written_from_python(write):
    # The episode's course is the environment's: its boats are read, never written.
    single, vector = kenv.StationKeeping(**SETTINGS), kenv.StationKeepingVector(2, **SETTINGS)
    single.reset(seed=0)
    vector.reset(seed=0)
    before = field_bits(single.boat), field_bits(vector.boats)
    with pytest.raises(ValueError):
        write(single, vector)
    assert (field_bits(single.boat), field_bits(vector.boats)) == before


def test_a_heading_means_the_same_after_any_number_of_turns():
    environment = kenv.StationKeeping(duration=600.0)
    observation, _ = environment.reset(seed=0)
    # Two radians ahead at every step: the boat turns on and on, more than two turns.
    for _ in range(600):
        if environment.boat["theta"] > 5 * math.pi:
            break
        heading = math.atan2(observation[3], observation[2]) + 2.0
        observation, *_ = environment.step(np.float32([0.3, math.remainder(heading, math.tau)]))
    assert environment.boat["theta"] > 5 * math.pi and environment.observation_space.contains(observation)
    # Then east for a minute: the boat turns the shorter way and holds it, where the
    # setpoint 0 taken as it stands would have unwound every turn.
    turned = environment.boat["theta"]
    for _ in range(60):
        observation, *_ = environment.step(np.float32([0.3, 0.0]))
    assert abs(environment.boat["theta"] - turned) < math.pi
    assert abs(math.atan2(observation[3], observation[2])) < 0.1


def towards_the_target(observation):
    """A policy that reads every value of the observation: the heading of the target,
    eased by the yaw rate, and a sail eased in stronger wind and at higher speed."""
    dx, dy, cos_theta, sin_theta, v, omega, deltav, deltag, V = (float(o) for o in observation)
    heading = math.atan2(-dy, -dx) - 0.5 * omega + 0.1 * deltag
    sail = 0.2 + 0.03 * V - 0.02 * v + 0.1 * deltav + 0.05 * cos_theta * sin_theta
    return np.float32([sail, math.remainder(heading, math.tau)])


@pytest.mark.parametrize(
    "settings",
    [
        dict(wind=8.0, target=(20.0, 30.0), duration=240.0, step_duration=1.0, repaints=10, skip=5),
        dict(wind=10.0, target=(20.0, 15.0), duration=180.0, step_duration=0.5, repaints=0, skip=0),
        dict(wind=6.0, target=(15.0, 20.0), duration=150.0, step_duration=3.0, repaints=3, skip=77),
    ],
)
def test_a_policy_sails_the_same_in_the_environment_and_in_a_run(settings):
    # Episode s of the environment is korvalen.run's run s of a sweep, and the policy
    # as a pilot steers it tick for tick: the same distances at the ends of the steps,
    # the same score, the same boat at the end.
    seed = 3
    environment = kenv.StationKeeping(**settings)
    observation, info = environment.reset(seed=seed)
    rewards = []
    truncated = False
    while not truncated:
        observation, reward, _, truncated, info = environment.step(towards_the_target(observation))
        rewards.append(reward)

    ticks = round(settings["duration"] * 10)
    per_step = round(settings["step_duration"] * 10)
    run = korvalen.run(
        duration=settings["duration"],
        wind=settings["wind"],
        target=settings["target"],
        repaints=settings["repaints"],
        skip=settings["skip"] + seed * ticks * (settings["repaints"] + 1),
        pilot=kenv.as_pilot(towards_the_target, settings["step_duration"]),
    )
    run_distances = distances(run.x, run.y, *settings["target"])
    assert np.array_equal(-np.array(rewards), run_distances[per_step - 1 :: per_step])
    assert run.score_20m.entry_tick > 0 and info["score"] == run.score_20m.mean
    assert info["time"] == settings["duration"]
    assert all(environment.boat[name] == run[name][-1] for name in ("x", "y", "theta", "v", "V", "deltag"))


def test_winds_targets_and_random_starts_for_training():
    # Per environment: environment i of the vector sails as one environment made with
    # its wind and target, or given them at reset.
    winds, targets = [5.0, 8.0, 12.0], [(0.0, 0.0), (30.0, 40.0), (-20.0, 10.0)]
    vector = kenv.StationKeepingVector(3, wind=winds, target=targets, duration=4.0, jobs=2, random_start=50.0)
    single = kenv.StationKeeping(duration=4.0, random_start=50.0)
    observations, infos = vector.reset(seed=7)
    assert vector.winds.tolist() == winds and vector.targets.tolist() == [list(t) for t in targets]
    for i in range(3):
        observation, info = single.reset(seed=7 + i, options={"wind": winds[i], "target": targets[i]})
        assert observation.tobytes() == observations[i].tobytes() and info["distance"] == infos["distance"][i]
        # The start is drawn in the disc around the target, the wind written as the
        # first repaint writes it.
        assert info["distance"] <= 50.0 and observation[8] == winds[i] and info["time"] == 0.0
    # The options stay in force: the next episode sails the same wind and target.
    single.reset(seed=9)
    assert (single.wind, single.target) == (winds[2], targets[2])

    # A random start is the seed's, every time, and leaves the gusts the run's own.
    def start(seed, **kwargs):
        environment = kenv.StationKeeping(duration=4.0, **kwargs)
        environment.reset(seed=seed)
        boat = environment.boat.copy()
        environment.step(np.float32([0.3, 0.0]))
        return boat, environment.boat["V"]

    (a, gust), (b, _), (c, _), (plain, plain_gust) = (
        start(4, random_start=30.0),
        start(4, random_start=30.0),
        start(5, random_start=30.0),
        start(4),
    )
    assert field_bits(a) == field_bits(b) and a["x"] != c["x"] and a["theta"] != plain["theta"]
    assert -math.pi <= a["theta"] <= math.pi and gust == plain_gust

    # The vector's next episodes start the same way after the autoreset.
    actions = np.zeros((3, 2), dtype=np.float32)
    for _ in range(5):
        observations, rewards, terminated, truncated, infos = vector.step(actions)
    assert (infos["time"] == 0).all() and rewards.tolist() == [0, 0, 0] and infos["_score"].all()
    observation, _ = single.reset(seed=11, options={"wind": winds[1], "target": targets[1]})
    assert observations[1].tobytes() == observation.tobytes()


def test_gymnasiums_habits():
    # No step before the first reset.
    for environment in (kenv.StationKeeping(**SETTINGS), kenv.StationKeepingVector(2, **SETTINGS)):
        with pytest.raises(RuntimeError, match="reset"):
            environment.step(environment.action_space.sample())
    # np_random is seeded by the reset's seed.
    a, b = kenv.StationKeeping(**SETTINGS), kenv.StationKeepingVector(2, **SETTINGS)
    a.reset(seed=4)
    b.reset(seed=4)
    assert a.np_random.random() == b.np_random.random() == np.random.default_rng(4).random()
    assert kenv.StationKeeping.metadata["render_modes"] == ["human"]
    assert kenv.StationKeepingVector.metadata["render_modes"] == []


@pytest.mark.parametrize(
    "make",
    [
        lambda: kenv.StationKeeping(**SETTINGS),
        lambda: kenv.StationKeepingVector(3, wind=[6.0, 9.0, 11.0], target=(30.0, 40.0), duration=6.0, jobs=2,
                                          random_start=20.0),
        # Where the episodes stand in their task: the marks reached, the cells visited.
        lambda: kenv.StationKeepingVector(2, duration=6.0, jobs=2, task=COURSE),
        lambda: kenv.StationKeeping(duration=6.0, task={"task": "area-scanning", "origin": {"x": -30, "y": -30},
                                                        "i_to": {"x": 30, "y": -30}, "j_to": {"x": -30, "y": 30},
                                                        "cells": [60, 60]}),
        # The sensors' readings, and the fixes that a lagging GPS has yet to report.
        lambda: kenv.StationKeeping(duration=6.0, sensors="poor", observation="sensors"),
        lambda: kenv.StationKeepingVector(2, duration=6.0, jobs=2, sensors="typical", observation="sensors"),
    ],
)
def test_a_pickled_environment_steps_on_as_the_original(make):
    environment = make()
    environment.reset(seed=1)
    actions = environment.action_space.sample()
    for _ in range(3):
        environment.step(actions)
    copy = pickle.loads(pickle.dumps(environment))
    # Across the end of the episode (and, in the vector, its autoreset).
    for _ in range(5):
        original, copied = environment.step(actions), copy.step(actions)
        assert original[0].tobytes() == copied[0].tobytes()
        assert np.array_equal(original[1], copied[1]) and np.array_equal(original[3], copied[3])
        for key in ("distance", "time", "score"):
            np.testing.assert_array_equal(original[4][key], copied[4][key])
    assert copy.np_random.random() == environment.np_random.random()


@pytest.mark.parametrize("duration, step_duration", [(2.5, 1.0), (1.0, 5.0), (6.0, 0.8)])
def test_an_episode_is_a_whole_number_of_steps(duration, step_duration):
    for make in (kenv.StationKeeping, lambda **kw: kenv.StationKeepingVector(2, **kw)):
        with pytest.raises(ValueError) as refused:
            make(duration=duration, step_duration=step_duration)
        assert str(refused.value) == (
            f"duration: {duration} s is not a whole number of steps of step_duration {step_duration} s"
        )
    # A whole number of steps: the last one ends the episode, on time.
    environment = kenv.StationKeeping(duration=3.0, step_duration=1.5)
    environment.reset(seed=0)
    assert [environment.step(np.float32([0, 0]))[3] for _ in range(2)] == [False, True]


def test_seeds_are_any_whole_numbers():
    vector = kenv.StationKeepingVector(4, **SETTINGS)
    first = vector.reset(seed=1)[0]
    for seed in ([1, 2, 3, 4], (1, 2, 3, 4), np.array([1, 2, 3, 4]), np.arange(1, 5, dtype=np.uint8), np.int64(1)):
        assert vector.reset(seed=seed)[0].tobytes() == first.tobytes()
    single = kenv.StationKeeping(**SETTINGS)
    assert single.reset(seed=np.int32(3))[0].tobytes() == vector.reset(seed=[None, None, 3, None])[0][2].tobytes()


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda v, s: v.reset(seed=1.5), "seed"),
        (lambda v, s: v.reset(seed=[1, 2]), "seed"),
        (lambda v, s: v.reset(seed=np.array([1.5, 2, 3, 4])), "seed"),
        (lambda v, s: v.reset(seed="1234"), "seed"),
        (lambda v, s: v.reset(seed=[1, 2, -3, 4], options={"wind": 5.0}), "seed"),
        (lambda v, s: s.reset(seed=1.5), "seed"),
        (lambda v, s: s.reset(seed=-1), "seed"),
        (lambda v, s: s.reset(options={"gust": 1.0}), "options"),
        (lambda v, s: s.reset(options=[("wind", 1.0)]), "options"),
        (lambda v, s: s.reset(options={"wind": 200.0}), "wind"),
        (lambda v, s: s.reset(options={"wind": [5.0]}), "wind"),
        (lambda v, s: s.reset(options={"target": (1.0, 2.0, 3.0)}), "target"),
        (lambda v, s: v.reset(options={"wind": [5.0, 6.0]}), "wind"),
        (lambda v, s: v.reset(options={"target": [(1.0, 2.0)] * 3 + [(1.0, 1e9)]}), "target"),
        (lambda v, s: s.step(np.zeros(3)), "action"),
        (lambda v, s: kenv.StationKeeping(render_mode="rgb_array"), "render_mode"),
        (lambda v, s: kenv.StationKeeping(random_start=-1.0), "random_start"),
        (lambda v, s: kenv.StationKeepingVector(2, target=[(0.0, 0.0)]), "target"),
    ],
)
def test_every_refusal_names_its_argument(call, name):
    vector, single = kenv.StationKeepingVector(4, **SETTINGS), kenv.StationKeeping(**SETTINGS)
    single.reset(seed=0)
    with pytest.raises((TypeError, ValueError)) as refused:
        call(vector, single)
    assert str(refused.value).startswith(name + ":") and "\n" not in str(refused.value)
    # A refused reset changes nothing: the conditions stay the constructor's.
    assert vector.winds.tolist() == [8.0] * 4 and vector.targets.tolist() == [[30.0, 40.0]] * 4


def test_vector_resets_an_ended_episode_at_the_next_step():
    vector = kenv.StationKeepingVector(3, jobs=2, **SETTINGS)
    assert vector.metadata["autoreset_mode"] in ("NextStep", getattr(kenv, "_NEXT_STEP"))
    observations, _ = vector.reset(seed=10)
    single = kenv.StationKeeping(**SETTINGS)
    assert observations[1].tobytes() == single.reset(seed=11)[0].tobytes()
    actions = np.tile(np.float32([0.4, 1.2]), (3, 1))
    for step in range(6):
        observations, rewards, terminated, truncated, infos = vector.step(actions)
        observation, reward, _, _, info = single.step(actions[1])
        assert observations[1].tobytes() == observation.tobytes()
        assert (infos["time"][1], infos["score"][1]) == (info["time"], pytest.approx(info["score"], nan_ok=True))
        assert truncated.all() == (step == 5) and not terminated.any()
        assert vector.observation_space.contains(observations)
    # The next step starts each environment's next run, 10 + k + 3, and ignores the action.
    observations, rewards, terminated, truncated, _ = vector.step(np.full((3, 2), np.nan))
    assert (rewards == 0).all() and not terminated.any() and not truncated.any()
    assert observations[1].tobytes() == single.reset(seed=14)[0].tobytes()


def test_subclasses_gymnasium_when_it_is_there():
    if kenv.gymnasium is None:
        assert isinstance(kenv.StationKeeping().action_space, kenv.Box)
    else:
        assert isinstance(kenv.StationKeeping(), kenv.gymnasium.Env)
        assert isinstance(kenv.StationKeepingVector(2), kenv.gymnasium.vector.VectorEnv)


# A stand-in for Gymnasium with what importing korvalen.env takes from it: a registry
# that records each register() call and warns, as Gymnasium does, on an id registered again.
FAKE_GYMNASIUM = """
import types, warnings

registry, calls = {}, []


def register(id, **keywords):
    if id in registry:
        warnings.warn(f"Overriding environment {id} already in registry.")
    calls.append([id, keywords])
    registry[id] = keywords


class Env:
    pass


vector = types.SimpleNamespace(VectorEnv=Env)
"""


def python_with(path, script):
    """What the script prints, run by this Python with `path` first on sys.path."""
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [path, os.environ.get("PYTHONPATH")])))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], env=environment, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_importing_registers_the_environment_with_gymnasium_once(tmp_path):
    (tmp_path / "gymnasium").mkdir()
    (tmp_path / "gymnasium" / "__init__.py").write_text(FAKE_GYMNASIUM)
    # The module imported, then reloaded: one registration, no warning, and its entry
    # point names the environment.
    calls, entry_is_the_class = json.loads(python_with(str(tmp_path), """
        import importlib, json, warnings
        warnings.simplefilter("error")
        import gymnasium, korvalen.env
        importlib.reload(korvalen.env)
        module, name = gymnasium.calls[0][1]["entry_point"].split(":")
        entry = getattr(importlib.import_module(module), name)
        print(json.dumps([gymnasium.calls, entry is korvalen.env.StationKeeping]))
    """))
    assert calls == [["korvalen/StationKeeping-v0", {"entry_point": "korvalen.env:StationKeeping"}]]
    assert entry_is_the_class and kenv.ENV_ID == "korvalen/StationKeeping-v0"


def test_gymnasium_makes_the_registered_environment():
    pytest.importorskip("gymnasium")
    # Reloaded without a warning; made by its id, it sails as the class does.
    observation = python_with(None, f"""
        import importlib, warnings
        import gymnasium, korvalen.env
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            importlib.reload(korvalen.env)
        environment = gymnasium.make("korvalen/StationKeeping-v0", **{SETTINGS!r})
        print(environment.reset(seed=3)[0].tobytes().hex())
    """)
    assert observation.strip() == kenv.StationKeeping(**SETTINGS).reset(seed=3)[0].tobytes().hex()


class Autopilot:
    """The boat's own autopilot as a policy: guidage and consigneVoile on a boat of its
    own, which takes every field of the environment's boat but those the autopilot keeps."""

    def __init__(self):
        self.boat = None

    def __call__(self, seen):
        if self.boat is None:
            self.boat = korvalen.Boat(**{name: seen[name] for name in korvalen.Boat.FIELDS})
        for name in korvalen.Boat.FIELDS:
            if name not in ("cap", "q", "capd"):
                setattr(self.boat, name, seen[name])
        heading = self.boat.guidage(0.1)
        return np.float32([self.boat.consigneVoile(), heading])


def sail_task(make, seconds, **settings):
    """An episode of seed 2, a tick per step, steered by the autopilot towards the target
    the boat sees: each step's boat (the first: the reset's), observation and reward."""
    environment = make(duration=seconds, step_duration=0.1, wind=10.0, **settings)
    vector = hasattr(environment, "boats")
    boat = (lambda: environment.boats[0]) if vector else (lambda: environment.boat)
    observation, _ = environment.reset(seed=2)
    boats, observations, rewards, pilot = [boat().copy()], [observation[0] if vector else observation], [], Autopilot()
    truncated = False
    while not truncated:
        action = pilot(boat())
        observation, reward, _, truncated, info = environment.step(action[None] if vector else action)
        if vector:
            observation, reward, truncated, info = observation[0], reward[0], truncated[0], {
                key: value[0] for key, value in info.items()}
        boats.append(boat().copy())
        observations.append(observation)
        rewards.append(reward)
        assert info["distance"] == distances(*(boats[-1][name] for name in ("x", "y", "xd", "yd")))
    return np.array(boats), np.array(observations), np.array(rewards)


def test_keeping_station_by_a_rule_of_distance_rewards_as_without_a_task():
    plain = sail_task(kenv.StationKeeping, 60.0, target=(30.0, 40.0))
    for rule in ("mean-distance", "wrsc2019", "wrsc-95"):
        task = {"task": "station-keeping", "rule": rule, "target": {"x": 30, "y": 40}}
        boats, observations, rewards = sail_task(kenv.StationKeeping, 60.0, task=task)
        assert field_bits(boats) == field_bits(plain[0]) and rewards.tobytes() == plain[2].tobytes()
        # The observation ends with the target the pilot sees.
        assert observations[:, :9].tobytes() == plain[1].tobytes() and (observations[:, 9:] == (30, 40)).all()
    environment = kenv.StationKeepingVector(2, task=task, duration=6.0, jobs=1, wind_direction=90)
    assert environment.observation_names[-4:] == ("cos_wind", "sin_wind", "xd", "yd")
    assert environment.single_observation_space.shape == (13,)
    with pytest.raises(ValueError, match="target: cannot be given with task"):
        environment.reset(options={"target": (1.0, 2.0)})
    with pytest.raises(ValueError, match="target: cannot be given with task"):
        kenv.StationKeeping(target=(1.0, 2.0), task=task)


def test_sailbots_box_rewards_getting_in_then_getting_out_after_five_minutes():
    task = {"task": "station-keeping", "rule": "sailbot-box", "target": {"x": 30, "y": 40}}
    boats, _, rewards = sail_task(kenv.StationKeeping, 420.0, task=task)
    dx, dy = np.abs(boats["x"][1:].astype(float) - 30), np.abs(boats["y"][1:].astype(float) - 40)
    inside = (dx <= 20) & (dy <= 20)
    entry = int(np.argmax(inside))  # the step (and tick) index of the first tick in the box
    assert inside[entry] and not inside[:entry].any()
    to_the_box = -np.hypot(np.maximum(0, dx - 20), np.maximum(0, dy - 20))
    out_of_it = -np.maximum(0, 20 - np.maximum(dx, dy))
    time_up = np.arange(len(rewards)) >= entry + 3000
    np.testing.assert_allclose(rewards, np.where(time_up, out_of_it, to_the_box), rtol=0, atol=1e-12)
    assert (rewards[:entry] < 0).all() and (rewards[time_up] < 0).any()


COURSE = {"task": "course", "marks": [{"x": 0, "y": 0}, {"x": 40, "y": 30}, {"x": -20, "y": 50}], "radius": 8}


def test_a_course_rewards_progress_towards_the_mark_and_each_mark_reached():
    marks = [(m["x"], m["y"]) for m in COURSE["marks"]]
    boats, observations, rewards = sail_task(kenv.StationKeeping, 200.0, task=COURSE)
    reached, expected = 0, []
    for before, boat, seen in zip(boats, boats[1:], observations[1:]):
        mark, was = marks[min(reached, 2)], reached
        x, y = float(boat["x"]), float(boat["y"])
        while reached < 3 and math.hypot(x - marks[reached][0], y - marks[reached][1]) < 8:
            reached += 1
        progress = math.hypot(float(before["x"]) - mark[0], float(before["y"]) - mark[1]) - math.hypot(
            x - mark[0], y - mark[1])
        expected.append(progress + 100 * (reached - was))
        assert tuple(seen[9:]) == marks[min(reached, 2)]
    assert reached == 3 and rewards[0] > 99  # the boat starts on the first mark
    np.testing.assert_allclose(rewards, expected, rtol=0, atol=1e-9)
    # The vector's environments sail it alike.
    vector = sail_task(lambda **kw: kenv.StationKeepingVector(1, jobs=1, **kw), 200.0, task=COURSE)
    assert vector[2].tobytes() == rewards.tobytes()


def test_an_area_rewards_each_cell_the_first_time_the_episode_visits_it():
    area = {"task": "area-scanning", "origin": {"x": -30, "y": -30}, "i_to": {"x": 90, "y": -30},
            "j_to": {"x": -30, "y": 90}, "cells": [30, 30]}
    boats, observations, rewards = sail_task(kenv.StationKeeping, 90.0, task=area)
    assert (observations[:, 9:] == (30, 30)).all()  # the centre of the grid
    i = np.floor(30 * (boats["x"][1:].astype(float) + 30) / 120)
    j = np.floor(30 * (boats["y"][1:].astype(float) + 30) / 120)
    seen, expected = set(), []
    for cell in zip(i, j):
        new = 0 <= cell[0] < 30 and 0 <= cell[1] < 30 and cell not in seen
        seen.add(cell)
        expected.append(float(new))
    assert rewards.tolist() == expected and sum(expected) > 10
