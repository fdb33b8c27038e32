"""korvalen.env: the station-keeping environments, deterministic and inside their spaces."""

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
        assert info == {}
        steps.append((observation, reward, terminated, truncated))
    return steps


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


def test_an_episode_is_a_run_and_its_reward_the_distance():
    # Seed s sails boat s of a fleet with the same settings, ten ticks per step.
    environment = kenv.StationKeeping(**SETTINGS)
    fleet = korvalen.Fleet(3, jobs=1, **SETTINGS)
    environment.reset(seed=2)
    for action in ([0.3, 1.0], [-0.2, 2.0], [0.5, -1.0]):
        observation, reward, *_ = environment.step(np.array(action, dtype=np.float32))
        fleet.step(w1=[action[0]] * 3, w2=[action[1]] * 3, ticks=10)
        assert field_bits(environment.boat) == field_bits(fleet.boats[2])
        assert reward == -distances(fleet.x[2], fleet.y[2], 30.0, 40.0)
        assert observation[0] == np.float32(np.float64(fleet.x[2]) - 30.0) and observation[7] == np.float32(fleet.V[2])


def test_without_a_seed_episodes_go_on_run_after_run():
    environment = kenv.StationKeeping(**SETTINGS)
    openings = [environment.reset()[0] for _ in range(3)]
    assert [o.tobytes() for o in openings] == [environment.reset(seed=s)[0].tobytes() for s in range(3)]


def test_vector_resets_an_ended_episode_at_the_next_step():
    vector = kenv.StationKeepingVector(3, jobs=2, **SETTINGS)
    assert vector.metadata["autoreset_mode"] in ("NextStep", getattr(kenv, "_NEXT_STEP"))
    observations, _ = vector.reset(seed=10)
    single = kenv.StationKeeping(**SETTINGS)
    assert observations[1].tobytes() == single.reset(seed=11)[0].tobytes()
    actions = np.tile(np.float32([0.4, 1.2]), (3, 1))
    for step in range(6):
        observations, rewards, terminated, truncated, _ = vector.step(actions)
        assert observations[1].tobytes() == single.step(actions[1])[0].tobytes()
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
