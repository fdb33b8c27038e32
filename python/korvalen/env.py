"""Station keeping as an environment in the Gymnasium API's shape.

StationKeeping sails one boat, StationKeepingVector many at once (C++ threads,
one call per step). Both work without Gymnasium; when it is importable they
subclass gymnasium.Env and gymnasium.vector.VectorEnv and use its spaces.

Episodes. An episode is a korvalen-sim run: reset(seed=s) starts it as run s of

    korvalen-sim --sweep-wind W:W:1 --duration D --repaints-per-tick K --skip S

starts, with the same random gusts (W = wind, D = duration, K = repaints,
S = skip). reset() without a seed starts the next run: run 0 first, then 1, 2 ...
(in a vector of n environments, environment i starts with run i and goes on with
i + n, i + 2n ...), so every episode has gusts of its own and the sequence of
episodes is the same at every start. An episode is truncated after `duration`
seconds; it is terminated when a value of the observation is no longer finite.

Step. An action is the autopilot's two setpoints, float32 radians: w1, the sail
angle, and w2, the heading (theta is not brought back into a turn, so neither is
w2). A step holds them for `step_duration` seconds (10 ticks of 0.1 s by default):
at each tick the view's repaints write the wind into V and draw from the random
sequence, then the boat steps towards (w1, w2) with Boat.evolution.

Observation, float32: x - xd, y - yd (m, from the target to the boat), theta
(rad), v (m/s), omega (rad/s), deltav, deltag (rad), V (m/s).

Reward: minus the distance from the boat to the target at the end of the step
(m), the distance korvalen-sim's scores average. Keeping station is keeping it
near 0.
"""

import math

import numpy as np

from korvalen._korvalen import _StationKeepingCore

try:
    import gymnasium
except ImportError:  # Gymnasium is optional: the environments work without it.
    gymnasium = None

OBSERVATION_NAMES = ("dx", "dy", "theta", "v", "omega", "deltav", "deltag", "V")
ACTION_NAMES = ("w1", "w2")

# The rudder stops (rad), single precision.
_RUDDER_LIMIT = np.float32(0.62831855)
_OBSERVATION_LOW = np.array([-np.inf] * 6 + [-_RUDDER_LIMIT, -np.inf], dtype=np.float32)
_OBSERVATION_HIGH = -_OBSERVATION_LOW
_ACTION_LOW = np.array([-math.pi / 2, -math.pi], dtype=np.float32)
_ACTION_HIGH = -_ACTION_LOW


class Box:
    """The part of gymnasium.spaces.Box the environments need, used without Gymnasium:
    bounds, shape, dtype, contains() and sample()."""

    def __init__(self, low, high, dtype=np.float32, seed=None):
        self.dtype = np.dtype(dtype)
        self.low = np.asarray(low, dtype=self.dtype)
        self.high = np.asarray(high, dtype=self.dtype)
        self.shape = self.low.shape
        self._rng = np.random.default_rng(seed)

    def seed(self, seed=None):
        self._rng = np.random.default_rng(seed)
        return [seed]

    def sample(self):
        """Uniform within finite bounds, normal where a bound is infinite."""
        bounded = np.isfinite(self.low) & np.isfinite(self.high)
        value = self._rng.standard_normal(self.shape)
        value[bounded] = self._rng.uniform(self.low[bounded], self.high[bounded])
        return value.astype(self.dtype)

    def contains(self, x):
        x = np.asarray(x)
        return (
            x.shape == self.shape
            and np.can_cast(x.dtype, self.dtype)
            and bool(np.all(x >= self.low) and np.all(x <= self.high))
        )

    __contains__ = contains

    def __repr__(self):
        return f"Box({self.low}, {self.high}, {self.shape}, {self.dtype})"


def _box(low, high):
    if gymnasium is not None:
        return gymnasium.spaces.Box(low, high, dtype=np.float32)
    return Box(low, high)


def _batched(low, high, n):
    return _box(np.tile(low, (n, 1)), np.tile(high, (n, 1)))


class _EnvBase:
    """What gymnasium.Env gives an environment that the environments use."""

    metadata = {}
    render_mode = None
    spec = None

    def reset(self, *, seed=None, options=None):
        pass

    def render(self):
        return None

    def close(self):
        pass

    @property
    def unwrapped(self):
        return self

    def __enter__(self):
        return self

    def __exit__(self, *args):
        self.close()
        return False


if gymnasium is not None:
    _Env = gymnasium.Env
    _VectorEnv = gymnasium.vector.VectorEnv
    try:
        from gymnasium.vector import AutoresetMode

        _NEXT_STEP = AutoresetMode.NEXT_STEP
    except ImportError:  # before Gymnasium 1.1 the mode was always this one
        _NEXT_STEP = "NextStep"
else:
    _Env = _EnvBase
    _VectorEnv = _EnvBase
    _NEXT_STEP = "NextStep"


def _check_options(options):
    if options:
        raise ValueError(f"options: the environment takes none, got {options!r}")


class StationKeeping(_Env):
    """One boat keeping station around a target point (see the module's text).

    StationKeeping(wind=10.0, target=(100.0, 100.0), duration=3600.0,
                   step_duration=1.0, repaints=10, skip=0)

    reset(seed=None, options=None) -> (observation, info)
    step(action) -> (observation, reward, terminated, truncated, info)
    """

    metadata = {"render_modes": []}

    def __init__(self, wind=10.0, target=(100.0, 100.0), duration=3600.0, step_duration=1.0, repaints=10, skip=0):
        self._core = _StationKeepingCore(1, wind, target, skip, 1, duration, step_duration, repaints, False)
        self.observation_space = _box(_OBSERVATION_LOW, _OBSERVATION_HIGH)
        self.action_space = _box(_ACTION_LOW, _ACTION_HIGH)

    def reset(self, *, seed=None, options=None):
        """Starts an episode: run `seed`, or without one the next run."""
        super().reset(seed=seed)
        _check_options(options)
        return self._core.reset_one(seed), {}

    def step(self, action):
        """Holds the setpoints (w1, w2) for one step; returns the observation, the
        reward (minus the distance to the target, m), terminated, truncated and {}."""
        return self._core.step_one(action)

    @property
    def boat(self):
        """The boat, as a record of korvalen.BOAT_DTYPE (a view: read it, don't write it)."""
        return self._core.boats[0]


class StationKeepingVector(_VectorEnv):
    """num_envs boats keeping station at once, stepped by C++ threads (see the
    module's text).

    StationKeepingVector(num_envs, wind=10.0, target=(100.0, 100.0), duration=3600.0,
                         step_duration=1.0, repaints=10, skip=0, jobs=None)

    Autoreset mode: next step (metadata["autoreset_mode"]). When an episode ends at a
    step, the next step resets that environment instead of stepping it, ignores its
    action and returns the first observation of its next episode with reward 0,
    neither terminated nor truncated.

    reset(seed=None, options=None) -> (observations, infos): seed None, an int s
    (environment i starts run s + i) or one seed (or None) per environment.
    step(actions) -> (observations, rewards, terminations, truncations, infos), with
    actions of shape (num_envs, 2).
    """

    metadata = {"render_modes": [], "autoreset_mode": _NEXT_STEP}

    def __init__(
        self,
        num_envs,
        wind=10.0,
        target=(100.0, 100.0),
        duration=3600.0,
        step_duration=1.0,
        repaints=10,
        skip=0,
        jobs=None,
    ):
        self._core = _StationKeepingCore(num_envs, wind, target, skip, jobs, duration, step_duration, repaints, True)
        self.num_envs = self._core.size
        self.single_observation_space = _box(_OBSERVATION_LOW, _OBSERVATION_HIGH)
        self.single_action_space = _box(_ACTION_LOW, _ACTION_HIGH)
        self.observation_space = _batched(_OBSERVATION_LOW, _OBSERVATION_HIGH, self.num_envs)
        self.action_space = _batched(_ACTION_LOW, _ACTION_HIGH, self.num_envs)

    def reset(self, *, seed=None, options=None):
        """Starts an episode in every environment."""
        _check_options(options)
        return self._core.reset_all(seed), {}

    def step(self, actions):
        observations, rewards, terminations, truncations = self._core.step_all(actions)
        return observations, rewards, terminations, truncations, {}

    @property
    def boats(self):
        """The boats, as an array of korvalen.BOAT_DTYPE (a view: read it, don't write it)."""
        return self._core.boats
