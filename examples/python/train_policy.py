"""A policy trained to keep station in korvalen.env with NumPy alone, then sailed by
korvalen.run on the same gusts, to the same score.

The policy is linear: three weighted sums of eight features of the observation (the
offset from the target, squashed to +-1 beyond about 20 m, the heading's cosine and
sine, the speed, the yaw rate, the wind, and 1). The first two are the east and
north parts of a vector whose direction is the heading to steer for; the third,
squashed to +-pi/2, is the sail-angle setpoint. Its 24 weights are trained by the
cross-entropy method: each iteration draws candidates around the mean weights, sails
every candidate through the same episodes (winds of 4, 10 and 16 m/s, starts anywhere
within 150 m of the target), and moves the mean to the best of them.

The weights are saved in a NumPy .npz file. The policy is then scored at each wind as
korvalen-sim scores a run, in the environment and through korvalen.run with
korvalen.env.as_pilot on the same gusts (the two are equal), beside the built-in
autopilot's score on those gusts.

Usage: PYTHONPATH=<build>/python python3 examples/python/train_policy.py [PARAMS.npz] [ITERATIONS]
(policy.npz and 150 iterations by default, one to three minutes on two cores)
In the window: korvalen --pilot examples/python/policy_pilot.py:PARAMS.npz
"""

import math
import sys

import numpy as np

import korvalen
from korvalen.env import StationKeeping, StationKeepingVector, as_pilot

WINDS = (4.0, 10.0, 16.0)  # winds trained in and scored at (m/s)
STEP_DURATION = 1.0  # the policy acts once a second, holding its action in between (s)
TRAINING_DURATION = 300.0  # one training episode (s)
START_RADIUS = 150.0  # training episodes start anywhere this close to the target (m)
SCORING_DURATION = 3600.0  # one scored run, korvalen-sim's default (s)
REPAINTS = 10  # repaints per tick, the environment's and korvalen.run's default

# Scales that bring the features near +-1: distance (m), speed (m/s), wind (m/s).
DISTANCE_SCALE, SPEED_SCALE, WIND_SCALE = 20.0, 4.0, 10.0
FEATURES = 8

# The cross-entropy method: candidates per iteration, the best kept, their spread's floor.
CANDIDATES, ELITE, MIN_SPREAD = 64, 10, 0.02
EPISODES_PER_WIND = 6


def features(observations):
    """The policy's features of an observation, or of many along the last axis."""
    dx, dy, cos_theta, sin_theta, v, omega, _, _, V = np.moveaxis(np.asarray(observations, np.float64), -1, 0)
    return np.stack(
        [np.tanh(dx / DISTANCE_SCALE), np.tanh(dy / DISTANCE_SCALE), cos_theta, sin_theta,
         v / SPEED_SCALE, omega, V / WIND_SCALE, np.ones_like(dx)],
        axis=-1,
    )


def actions(weights, observations):
    """The actions (w1, heading) (rad, float32) of weights of shape (..., 3, FEATURES)
    for observations of shape (..., 9): one policy, or one per observation."""
    east, north, sail = np.moveaxis(np.einsum("...kf,...f->...k", weights, features(observations)), -1, 0)
    return np.stack([np.pi / 2 * np.tanh(sail), np.arctan2(north, east)], axis=-1).astype(np.float32)


class LinearPolicy:
    """The policy of a set of weights: observation -> action (w1, heading)."""

    def __init__(self, weights):
        self.weights = np.asarray(weights, np.float64).reshape(3, FEATURES)

    def __call__(self, observation):
        return actions(self.weights, observation)


def save(path, weights):
    """Writes the weights to `path`, a NumPy .npz file, under that very name."""
    with open(path, "wb") as file:
        np.savez(file, weights=weights)


def load_policy(path):
    """The policy of the weights saved at `path`."""
    with np.load(path) as saved:
        return LinearPolicy(saved["weights"])


def mean_distances(candidates, seeds):
    """Each candidate's mean distance from the target (m) over the same episodes: every
    wind with every seed, all sailed at once in one vector environment."""
    episodes = [(wind, seed) for wind in WINDS for seed in seeds]
    count = len(candidates) * len(episodes)
    environments = StationKeepingVector(
        count,
        wind=[wind for _ in candidates for wind, _ in episodes],
        duration=TRAINING_DURATION,
        step_duration=STEP_DURATION,
        random_start=START_RADIUS,
    )
    observations, _ = environments.reset(seed=[seed for _ in candidates for _, seed in episodes])
    weights = np.repeat(candidates, len(episodes), axis=0)
    steps = round(TRAINING_DURATION / STEP_DURATION)
    total = np.zeros(count)
    for _ in range(steps):
        observations, rewards, *_ = environments.step(actions(weights, observations))
        total -= rewards
    return (total / steps).reshape(len(candidates), -1).mean(axis=1)


def train(iterations, seed=2024):
    """The mean weights after `iterations` of the cross-entropy method."""
    rng = np.random.default_rng(seed)
    # Start from a policy that steers for the target: the heading vector is minus the offset.
    mean = np.zeros((3, FEATURES))
    mean[0, 0] = mean[1, 1] = -1.0
    spread = np.ones((3, FEATURES))
    for iteration in range(iterations):
        candidates = mean + spread * rng.standard_normal((CANDIDATES, 3, FEATURES))
        candidates[0] = mean
        # New episodes every iteration, the same for every candidate; a NaN sorts last.
        first = 1000 + iteration * EPISODES_PER_WIND
        scores = mean_distances(candidates, range(first, first + EPISODES_PER_WIND))
        best = candidates[np.argsort(scores)[:ELITE]]
        mean, spread = best.mean(axis=0), best.std(axis=0) + MIN_SPREAD
        print(f"iteration {iteration + 1}: mean distance {scores[0]:.2f} m (mean weights), {scores.min():.2f} m (best)")
    return mean


def scores(policy, wind, seed=0):
    """The policy's score (m) at a wind in the environment's episode `seed` and in
    korvalen.run on the same gusts, and the built-in autopilot's on them."""
    environment = StationKeeping(wind=wind, duration=SCORING_DURATION, step_duration=STEP_DURATION)
    observation, info = environment.reset(seed=seed)
    terminated = truncated = False
    while not (terminated or truncated):
        observation, _, terminated, truncated, info = environment.step(policy(observation))

    # Episode `seed` has the gusts of run `seed` of a korvalen-sim sweep: the random
    # sequence skipped by every draw of the runs before it.
    skip = seed * round(SCORING_DURATION * 10) * (REPAINTS + 1)
    run = korvalen.run(duration=SCORING_DURATION, wind=wind, skip=skip, pilot=as_pilot(policy, STEP_DURATION))
    built_in = korvalen.run(duration=SCORING_DURATION, wind=wind, skip=skip, log=False)
    return info["score"], run.score_20m.mean, built_in.score_20m.mean


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "policy.npz"
    iterations = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    save(path, train(iterations))
    print(f"saved: {path}")

    policy = load_policy(path)
    print("score within 20 m (m), as korvalen-sim scores a run of an hour:")
    print("wind (m/s)  environment  korvalen.run  built-in autopilot")
    equal = True
    for wind in WINDS:
        in_environment, in_run, built_in = scores(policy, wind)
        print(f"{wind:10g}  {in_environment:11.3f}  {in_run:12.3f}  {built_in:18.3f}")
        equal &= in_environment == in_run or (math.isnan(in_environment) and math.isnan(in_run))
    print("the environment and korvalen.run:", "the same scores" if equal else "different scores")
    return 0 if equal else 1


if __name__ == "__main__":
    sys.exit(main())
