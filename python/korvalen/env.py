"""Station keeping as an environment in the Gymnasium API's shape.

StationKeeping sails one boat, StationKeepingVector many at once (C++ threads,
one call per step). Both work without Gymnasium; when it is importable they
subclass gymnasium.Env and gymnasium.vector.VectorEnv and use its spaces, and
importing this module registers StationKeeping under the id ENV_ID,
"korvalen/StationKeeping-v0":

    import gymnasium, korvalen.env
    environment = gymnasium.make("korvalen/StationKeeping-v0", wind=8.0)

or, without the import, gymnasium.make("korvalen.env:korvalen/StationKeeping-v0");
gymnasium.make passes its keywords on to the constructor.

Episodes. An episode is a korvalen-sim run: reset(seed=s) starts it as run s of

    korvalen-sim --sweep-wind W:W:1 --duration D --repaints-per-tick K --skip S

starts, with the same random gusts (W = wind, D = duration, K = repaints,
S = skip). reset() without a seed starts the next run: run 0 first, then 1, 2 ...
(in a vector of n environments, environment i starts with run i and goes on with
i + n, i + 2n ...), so every episode has gusts of its own and the sequence of
episodes is the same at every start. An episode is truncated after `duration`
seconds, which must be a whole number of steps; it is terminated when a value of
the observation is no longer finite.

Training inputs. reset(options={"wind": W, "target": (x, y)}) sails that episode
and the following ones in that wind (m/s) and around that target (m); a vector
environment takes one value for all or one per environment, as its constructor
does. With random_start=R (m), every episode starts the boat at a point drawn in
the disc of radius R around the target, heading anywhere: drawn from the run's
number, so that run s always starts alike, and apart from the gusts, which stay
run s's. np_random is seeded by reset(seed=...) as Gymnasium seeds it, for the
caller's own draws; the environment draws nothing from it.

Step. An action is two float32 values (rad):

    index  name     meaning
    0      w1       the sail-angle setpoint, from -pi/2 to pi/2
    1      heading  the heading to steer for, from -pi to pi (from +x towards +y)

The boat's heading theta is not brought back into a turn by the boat, and its
rudder law steers by w2 - theta as it stands, so the environment turns the heading
into the setpoint nearest to theta as the step starts:

    w2 = theta + remainder(heading - theta, 2 pi)

in double, rounded once to float32; the boat then turns the shorter way, whatever
turns it has made before. A step holds (w1, w2) for `step_duration` seconds (10
ticks of 0.1 s by default): at each tick the view's repaints write the wind into V
and draw from the random sequence, then the boat steps towards (w1, w2) with
Boat.evolution.

Observation, float32: the boat as a pilot of korvalen.run finds it when it is
called at the start of the next tick (the first observation: at the first tick).

    index  name       unit   meaning
    0      dx         m      x - xd, from the target to the boat, east
    1      dy         m      y - yd, from the target to the boat, north
    2      cos_theta  -      cosine of the heading theta
    3      sin_theta  -      sine of the heading theta
    4      v          m/s    speed along the heading
    5      omega      rad/s  yaw rate
    6      deltav     rad    sail angle
    7      deltag     rad    rudder angle, within +-0.62831855
    8      V          m/s    the wind speed: with repaints, the wind they write
                             before every tick (the last tick's gust is gone);
                             with repaints=0, V with its gusts

Conditions. The environments take korvalen.run()'s conditions as keywords:
wind_direction (deg, where the wind comes from, clockwise from north),
wind_direction_shift (sigma_deg, tau_s), wind_speed_shift (sigma, tau_s), current
(x, y) (m/s), seed and conditions (a condition set's file name); see
docs/conditions.md. The episode of run s sails in run s's shifts, as run s of
korvalen-sim's sweep with the same options (--seed keys the shifts' random numbers;
reset(seed=s) picks the run). With random_conditions=True every episode draws its
conditions from its run's number, so that run s always sails in the same ones: the
mean direction of the wind uniform over the circle, and the current at the speed
that `current` (or the set) gives, towards a direction uniform over the circle; the
shifts stay those the keywords set. With any condition set, or drawn, the
observation holds two more values, the wind's direction as it stood at the last
tick (the mean direction at a reset):

    9      cos_wind   -      cosine of the direction D the wind comes from
    10     sin_wind   -      sine of D (D clockwise from north: the wind comes
                             from (sin D, cos D), east and north)

observation_names names the values. Without conditions, everything is as it was.

Sensors. sensors="typical", "poor", "ideal" or a profile's file (docs/sensors.md)
puts korvalen.run()'s sensors on every boat: their noise draws from seed and the
episode's run, as run s's of korvalen-sim's sweep with --sensors. With
observation="sensors" (the default is "state", the boat's exact state above) the
observation is what a pilot under those sensors knows, in place of the boat's state
and the wind's direction: the readings that the next tick's pilot finds.

    index  name         unit   meaning
    0      gps_dx       m      the GPS's x less xd: where its latest fix puts the
                               boat, late by its lag (0 before its first fix: the
                               boat taken to be at its target, as the boat's own
                               autopilot takes it)
    1      gps_dy       m      the GPS's y less yd (0 before its first fix)
    2      cos_compass  -      cosine of the compass's heading (bias and noise in)
    3      sin_compass  -      sine of the compass's heading
    4      speed        m/s    the log's speed through the water
    5      gyro         rad/s  the gyro's yaw rate
    6      deltav       rad    sail angle (the boat's own actuator)
    7      deltag       rad    rudder angle (the boat's own actuator)
    8      vane_speed   m/s    the anemometer's apparent wind speed
    9      cos_vane     -      cosine of the vane's apparent wind angle (from the bow,
                               positive to port)
    10     sin_vane     -      sine of the vane's angle
    11     heel         rad    the heel sensor's roll angle

then a task's (xd, yd). An episode is still terminated when a value of the boat's
state is no longer finite.

as_pilot(policy) makes a policy of the environment (observation -> action) a
pilot of korvalen.run that steers the same boat tick for tick, bit for bit.

Reward: minus the distance from the boat to the target at the end of the step
(m), the distance korvalen-sim's scores average. Keeping station is keeping it
near 0. With a task, the task's reward (below). info holds "distance" (m, the same distance), "time" (s since the episode
began) and "score", korvalen-sim's score within 20 m so far: the mean distance
(m) over at most 3000 ticks after the first tick that ended within 20 m, NaN
before the boat has come within 20 m and a tick has followed.

Tasks. task=... (a task file's name, or a dict of its JSON object, its points in
metres; docs/tasks.md) makes every episode sail the task as korvalen.run(task=...)
sails it: the task sets the target (target, and reset's "target" option, are then
refused), a course moves it to the next mark once the boat comes closer than the
radius to the mark it steers for, and the observation ends with the target the
pilot sees, after the wind's direction if any:

    9 (or 11)   xd   m   the target the pilot steers for: a course's next mark
    10 (or 12)  yd   m

The reward follows the task, at the end of each step:

- station keeping by a rule of distance (mean-distance, wrsc2019, wrsc-95): minus
  the distance from the target (m), as without a task, bit for bit: each of these
  scores grows with the distance from the target (the spread around the target, or
  around a centroid that must stay within 15 m of it);
- station keeping in SailBot's box (sailbot-box): minus the distance from the boat
  to the 40 x 40 m box around the target (0 inside it, m) until five minutes have
  passed since the first tick that ended in the box; from then on, minus the
  distance the boat still has to sail to leave the box (0 outside it, m);
- a course: the progress towards the mark the boat steered for as the step began
  (its distance then less its distance now, m), plus 100 for every mark reached
  during the step (a boat that starts on the first mark earns it at its first step);
- area scanning: 1 for every cell of the grid that the episode's boat visits for the
  first time (the cell of its position at the end of a tick, as the area's score
  counts cells visited); 0 otherwise.

info's "distance" stays the distance from the target the boat sees (m).

Rendering. StationKeeping(render_mode="human") opens the window on each episode as
it ends (korvalen --replay on the episode's log; see korvalen.show), and render()
on the episode so far; either returns once the window is closed.

Pickling. An environment pickles with its whole state: the boat, its random
sequence, its sensors' readings and the episode's course; the copy steps on as the original would. The
vector environment's threads are made anew (jobs=None: as many as processors).
"""

import collections.abc
import math
import os
import shutil
import tempfile

import numpy as np

from korvalen._korvalen import Setpoints, _StationKeepingCore, _step_ticks, inputs
from korvalen import window

# The defaults of a run's inputs, korvalen-sim's (korvalen.inputs).
_WIND = inputs["wind"]["default"]
_TARGET = inputs["target"]["default"]
_DURATION = inputs["duration"]["default"]
_REPAINTS = inputs["repaints"]["default"]
_SKIP = inputs["skip"]["default"]

try:
    import gymnasium
except ImportError:  # Gymnasium is optional: the environments work without it.
    gymnasium = None

OBSERVATION_NAMES = ("dx", "dy", "cos_theta", "sin_theta", "v", "omega", "deltav", "deltag", "V")
# The observation of an environment with conditions.
WIND_OBSERVATION_NAMES = OBSERVATION_NAMES + ("cos_wind", "sin_wind")
# What a task adds at the observation's end: the target the pilot sees.
TASK_OBSERVATION_NAMES = ("xd", "yd")
# The observation of the sensors' readings (observation="sensors").
SENSOR_OBSERVATION_NAMES = ("gps_dx", "gps_dy", "cos_compass", "sin_compass", "speed", "gyro", "deltav", "deltag",
                            "vane_speed", "cos_vane", "sin_vane", "heel")
ACTION_NAMES = ("w1", "heading")

# The rudder stops (rad), single precision.
_RUDDER_LIMIT = np.float32(0.62831855)
_OBSERVATION_HIGH = np.array([np.inf] * 2 + [1, 1] + [np.inf] * 3 + [_RUDDER_LIMIT, np.inf], dtype=np.float32)
_OBSERVATION_LOW = -_OBSERVATION_HIGH
_WIND_OBSERVATION_HIGH = np.concatenate([_OBSERVATION_HIGH, np.ones(2, dtype=np.float32)])
_WIND_OBSERVATION_LOW = -_WIND_OBSERVATION_HIGH
_SENSOR_OBSERVATION_HIGH = np.array([np.inf] * 2 + [1, 1] + [np.inf] * 3 + [_RUDDER_LIMIT, np.inf, 1, 1, np.inf],
                                    dtype=np.float32)
_SENSOR_OBSERVATION_LOW = -_SENSOR_OBSERVATION_HIGH


def _observation_bounds(core):
    """(low, high, names) of the observation of a core: the sensors' readings, or the
    state with the wind's direction or not; with a task's target or not."""
    if core.observes_sensors:
        low, high, names = _SENSOR_OBSERVATION_LOW, _SENSOR_OBSERVATION_HIGH, SENSOR_OBSERVATION_NAMES
    elif core.observes_wind:
        low, high, names = _WIND_OBSERVATION_LOW, _WIND_OBSERVATION_HIGH, WIND_OBSERVATION_NAMES
    else:
        low, high, names = _OBSERVATION_LOW, _OBSERVATION_HIGH, OBSERVATION_NAMES
    if core.has_task:
        unbounded = np.full(len(TASK_OBSERVATION_NAMES), np.inf, dtype=np.float32)
        low, high = np.concatenate([low, -unbounded]), np.concatenate([high, unbounded])
        names = names + TASK_OBSERVATION_NAMES
    return low, high, names


def _conditions(wind_direction, wind_direction_shift, wind_speed_shift, current, seed, conditions,
                random_conditions, task, sensors=None, observation="state"):
    """The core's keywords of the conditions, the task, the sensors and the observation."""
    return dict(wind_direction=wind_direction, wind_direction_shift=wind_direction_shift,
                wind_speed_shift=wind_speed_shift, current=current, seed=seed, conditions=conditions,
                random_conditions=random_conditions, task=task, sensors=sensors, observation=observation)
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


def _generator(seed):
    """A NumPy generator as Gymnasium seeds one: (generator, seed)."""
    if gymnasium is not None and isinstance(seed, int):
        return gymnasium.utils.seeding.np_random(seed)
    return np.random.default_rng(seed), seed


class _EnvBase:
    """What gymnasium.Env gives an environment that the environments use."""

    metadata = {}
    render_mode = None
    spec = None
    _np_random = None
    _np_random_seed = None

    @property
    def np_random(self):
        """The environment's NumPy generator, seeded by reset(seed=...), else from the
        operating system's entropy at first use."""
        if self._np_random is None:
            self._np_random, self._np_random_seed = _generator(None)
        return self._np_random

    @np_random.setter
    def np_random(self, value):
        self._np_random = value

    def reset(self, *, seed=None, options=None):
        if seed is not None:
            self._np_random, self._np_random_seed = _generator(seed)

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


def _is_whole(value):
    return isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_))


def _single_seed(seed):
    """The seed of a reset: None or a whole number (the core refuses one out of range)."""
    if seed is None or _is_whole(seed):
        return None if seed is None else int(seed)
    raise TypeError(f"seed: expected None or a whole number, got {seed!r}")


def _vector_seed(seed, n):
    """None, a whole number, or one seed (or None) per environment, as a list."""
    if seed is None or _is_whole(seed):
        return None if seed is None else int(seed)
    if isinstance(seed, np.ndarray):
        seed = seed.tolist() if seed.ndim > 0 else seed.item()
        if _is_whole(seed):
            return seed
    if isinstance(seed, (str, bytes)) or not isinstance(seed, collections.abc.Iterable):
        raise TypeError(f"seed: expected None, a whole number or one per environment ({n}), got {seed!r}")
    seeds = list(seed)
    if len(seeds) != n:
        raise ValueError(f"seed: expected one per environment ({n}), got {len(seeds)}")
    return seeds


def _dimensions(value):
    """NumPy's dimensions of a value; None for a ragged one."""
    try:
        return np.ndim(value)
    except ValueError:
        return None


def _per_env(value, n, single_dimensions):
    """One value per environment: `value` for each when it has the dimensions of one
    (a wind: 0, a target: 1), else the values it holds, one per environment."""
    if value is None:
        return None
    if _dimensions(value) == single_dimensions or isinstance(value, (str, bytes)):
        return [value] * n
    return list(value) if isinstance(value, collections.abc.Iterable) else value


def _options(options):
    """(wind, target) of reset's options, None where not given."""
    if options is None:
        return None, None
    if not isinstance(options, collections.abc.Mapping):
        raise TypeError(f"options: expected a dict, got {options!r}")
    for key in options:
        if key not in ("wind", "target"):
            raise ValueError(f"options: unknown option {key!r} (the options are 'wind' and 'target')")
    return options.get("wind"), options.get("target")


def _observation(boat):
    """The environment's observation of a Boat (see the module's text)."""
    theta = float(boat.theta)
    return np.array(
        [
            float(boat.x) - float(boat.xd),
            float(boat.y) - float(boat.yd),
            math.cos(theta),
            math.sin(theta),
            boat.v,
            boat.omega,
            boat.deltav,
            boat.deltag,
            boat.V,
        ],
        dtype=np.float32,
    )


def _sensor_observation(boat):
    """The environment's observation="sensors" of a Boat handed to a pilot: its readings."""
    readings = boat.readings
    x, y = readings.gps_x.value, readings.gps_y.value
    fixed = math.isfinite(x) and math.isfinite(y)
    compass, vane = readings.compass.value, readings.vane_angle.value
    return np.array(
        [
            x - float(boat.xd) if fixed else 0.0,
            y - float(boat.yd) if fixed else 0.0,
            math.cos(compass),
            math.sin(compass),
            readings.speed.value,
            readings.gyro.value,
            boat.deltav,
            boat.deltag,
            readings.vane_speed.value,
            math.cos(vane),
            math.sin(vane),
            readings.heel.value,
        ],
        dtype=np.float32,
    )


def as_pilot(policy, step_duration=1.0, observation="state"):
    """A pilot of korvalen.run that steers as the environment does with `policy`.

    policy(observation) -> action is called with the environment's observation at
    every step's first tick, every step_duration seconds of the run; its action
    (w1, heading) is held through the step, the heading turned into the setpoint
    nearest to theta then, as the environment turns it. The same policy on the same
    gusts (korvalen.run with the episode's wind, target, duration, repaints and skip
    S + s * duration * 10 * (repaints + 1) for the episode seeded s) sails the same
    boat tick for tick, with the same distances and score.

        run = korvalen.run(pilot=korvalen.env.as_pilot(policy))
        korvalen.show(run)

    With observation="sensors" the policy is given the readings, as an environment of
    that observation gives them; the run then needs the same sensors, and
    pilot_sees_truth=True, since the heading is turned into a setpoint from the boat's
    own theta, as the environment turns it.
    """
    if observation not in ("state", "sensors"):
        raise ValueError(f"observation: expected 'state' or 'sensors', got {observation!r}")
    observe = _sensor_observation if observation == "sensors" else _observation
    ticks = _step_ticks(step_duration)
    held = None

    def pilot(boat, time):
        nonlocal held
        # A step starts at tick 0 of the run and every `ticks` ticks after it.
        if held is None or round(time * 10) % ticks == 0:
            action = np.asarray(policy(observe(boat)), dtype=np.float32)
            if action.shape != (2,):
                raise ValueError(f"action: expected shape (2,) (w1, heading), got {action.shape}")
            theta = float(boat.theta)
            if not math.isfinite(theta) and not boat.truth:
                raise ValueError("as_pilot: the heading is turned from the boat's theta, which the sensors "
                                 "hide: run with pilot_sees_truth=True")
            w2 = theta + math.remainder(float(action[1]) - theta, math.tau)
            held = Setpoints(action[0], np.float32(w2))
        return held

    # The run's summary names the pilot after the policy.
    pilot.__qualname__ = getattr(policy, "__qualname__", type(policy).__qualname__)
    return pilot


class _Pickled:
    """Pickling of an environment: its attributes, with the C++ core as its settings
    and the bytes of its state, made anew on unpickling."""

    def __getstate__(self):
        state = self.__dict__.copy()
        state["_core"] = self._core.state()
        return state

    def __setstate__(self, state):
        core = state.pop("_core")
        self.__dict__.update(state)
        self._core = self._make_core(**self._arguments)
        self._core.set_state(core)


class StationKeeping(_Pickled, _Env):
    """One boat keeping station around a target point (see the module's text).

    StationKeeping(wind=10.0, target=(100.0, 100.0), duration=3600.0,
                   step_duration=1.0, repaints=10, skip=0, random_start=None,
                   render_mode=None, wind_direction=None, wind_direction_shift=None,
                   wind_speed_shift=None, current=None, seed=None, conditions=None,
                   random_conditions=False, task=None, sensors=None,
                   observation="state")

    reset(seed=None, options=None) -> (observation, info)
    step(action) -> (observation, reward, terminated, truncated, info)

    observation: float32 (dx, dy, cos_theta, sin_theta, v, omega, deltav, deltag, V)
    in m, m, -, -, m/s, rad/s, rad, rad, m/s, then (cos_wind, sin_wind) with
    conditions (observation_names), then (xd, yd) in m with a task; action: float32
    (w1, heading) in rad; with observation="sensors", the sensors' readings instead
    (SENSOR_OBSERVATION_NAMES);
    info: {"distance": m, "time": s, "score": m}. task: a task that every episode
    sails, which sets the target and the reward (see the module's text).
    """

    metadata = {"render_modes": ["human"]}

    def __init__(
        self,
        wind=_WIND,
        target=_TARGET,
        duration=_DURATION,
        step_duration=1.0,
        repaints=_REPAINTS,
        skip=_SKIP,
        *,
        random_start=None,
        render_mode=None,
        wind_direction=None,
        wind_direction_shift=None,
        wind_speed_shift=None,
        current=None,
        seed=None,
        conditions=None,
        random_conditions=False,
        task=None,
        sensors=None,
        observation="state",
    ):
        if render_mode not in (None, "human"):
            raise ValueError(f"render_mode: expected None or 'human', got {render_mode!r}")
        self._arguments = dict(
            wind=wind,
            target=target,
            duration=duration,
            step_duration=step_duration,
            repaints=repaints,
            skip=skip,
            random_start=random_start,
            render_mode=render_mode,
            **_conditions(wind_direction, wind_direction_shift, wind_speed_shift, current, seed, conditions,
                          random_conditions, task, sensors, observation),
        )
        self._core = self._make_core(**self._arguments)
        self.render_mode = render_mode
        low, high, self.observation_names = _observation_bounds(self._core)
        self.observation_space = _box(low, high)
        self.action_space = _box(_ACTION_LOW, _ACTION_HIGH)

    @staticmethod
    def _make_core(wind, target, duration, step_duration, repaints, skip, random_start, render_mode, **conditions):
        core = _StationKeepingCore(1, wind, target, skip, 1, duration, step_duration, repaints, False, **conditions)
        core.set_start_radius(random_start or 0.0)
        core.set_recording(render_mode == "human")
        return core

    def reset(self, *, seed=None, options=None):
        """Starts an episode: run `seed`, or without one the next run; options "wind"
        and "target" set them from this episode on."""
        seed = _single_seed(seed)
        wind, target = _options(options)
        if wind is not None and _dimensions(wind) != 0:
            raise TypeError(f"wind: expected a number, got {wind!r}")
        if target is not None and _dimensions(target) != 1:
            raise ValueError(f"target: expected (x, y), got {target!r}")
        result = self._core.reset_one(seed, _per_env(wind, 1, 0), _per_env(target, 1, 1))
        super().reset(seed=seed)  # after the core has taken the seed, or refused it
        return result

    def step(self, action):
        """Holds the action (w1, heading) for one step; returns the observation, the
        reward (minus the distance to the target, m, or the task's), terminated,
        truncated and the info."""
        result = self._core.step_one(action)
        if (result[2] or result[3]) and self.render_mode == "human":
            self._show()
        return result

    def render(self):
        """With render_mode "human", opens the window on the episode so far and returns
        once it is closed; otherwise does nothing. Returns None."""
        if self.render_mode == "human":
            self._show()
        return None

    def _show(self):
        # The episode's log, in a directory of its own for as long as the window is open.
        directory = tempfile.mkdtemp(prefix="korvalen-episode-")
        try:
            path = os.path.join(directory, "episode.csv")
            if self._core.write_log(path) > 0:
                window.show(path)
        finally:
            shutil.rmtree(directory, ignore_errors=True)

    @property
    def boat(self):
        """The boat, as a record of korvalen.BOAT_DTYPE: a read-only view, which shows
        the boat as it stands after every step (writing into it raises ValueError)."""
        return self._core.boats[0]

    @property
    def wind(self):
        """The wind of this episode and the next (m/s)."""
        return self._core.conditions()[0][0]

    @property
    def target(self):
        """The target of this episode and the next (x, y) (m)."""
        return self._core.conditions()[1][0]


class StationKeepingVector(_Pickled, _VectorEnv):
    """num_envs boats keeping station at once, stepped by C++ threads (see the
    module's text).

    StationKeepingVector(num_envs, wind=10.0, target=(100.0, 100.0), duration=3600.0,
                         step_duration=1.0, repaints=10, skip=0, jobs=None,
                         random_start=None, wind_direction=None,
                         wind_direction_shift=None, wind_speed_shift=None,
                         current=None, seed=None, conditions=None,
                         random_conditions=False, task=None, sensors=None,
                         observation="state")

    wind is one speed (m/s) or one per environment; target one point (x, y) (m) or
    one per environment.

    Autoreset mode: next step (metadata["autoreset_mode"]). When an episode ends at a
    step, the next step resets that environment instead of stepping it, ignores its
    action and returns the first observation of its next episode with reward 0,
    neither terminated nor truncated.

    reset(seed=None, options=None) -> (observations, infos): seed None, a whole
    number s (environment i starts run s + i) or one seed (or None) per environment,
    as a list, a tuple or an array; options "wind" and "target" as the constructor
    takes them, from these episodes on.
    step(actions) -> (observations, rewards, terminations, truncations, infos), with
    actions of shape (num_envs, 2). infos holds arrays "distance" (m), "time" (s) and
    "score" (m), one value per environment, each with its mask "_distance" ...
    (Gymnasium's habit), always true.
    """

    metadata = {"render_modes": [], "autoreset_mode": _NEXT_STEP}

    def __init__(
        self,
        num_envs,
        wind=_WIND,
        target=_TARGET,
        duration=_DURATION,
        step_duration=1.0,
        repaints=_REPAINTS,
        skip=_SKIP,
        jobs=None,
        *,
        random_start=None,
        wind_direction=None,
        wind_direction_shift=None,
        wind_speed_shift=None,
        current=None,
        seed=None,
        conditions=None,
        random_conditions=False,
        task=None,
        sensors=None,
        observation="state",
    ):
        self._arguments = dict(
            num_envs=num_envs,
            wind=wind,
            target=target,
            duration=duration,
            step_duration=step_duration,
            repaints=repaints,
            skip=skip,
            jobs=jobs,
            random_start=random_start,
            **_conditions(wind_direction, wind_direction_shift, wind_speed_shift, current, seed, conditions,
                          random_conditions, task, sensors, observation),
        )
        self._core = self._make_core(**self._arguments)
        self.num_envs = self._core.size
        low, high, self.observation_names = _observation_bounds(self._core)
        self.single_observation_space = _box(low, high)
        self.single_action_space = _box(_ACTION_LOW, _ACTION_HIGH)
        self.observation_space = _batched(low, high, self.num_envs)
        self.action_space = _batched(_ACTION_LOW, _ACTION_HIGH, self.num_envs)
        self._everyone = np.ones(self.num_envs, dtype=bool)
        self._everyone.setflags(write=False)

    @staticmethod
    def _make_core(num_envs, wind, target, duration, step_duration, repaints, skip, jobs, random_start,
                   **conditions):
        # One wind and target for the settings, checked there; per environment, after.
        one_wind = _dimensions(wind) == 0 or isinstance(wind, (str, bytes))
        one_target = _dimensions(target) == 1
        core = _StationKeepingCore(
            num_envs,
            wind if one_wind else _WIND,
            target if one_target else _TARGET,
            skip,
            jobs,
            duration,
            step_duration,
            repaints,
            True,
            **conditions,
        )
        core.set_conditions(None if one_wind else _per_env(wind, core.size, 0),
                            None if one_target else _per_env(target, core.size, 1))
        core.set_start_radius(random_start or 0.0)
        return core

    def reset(self, *, seed=None, options=None):
        """Starts an episode in every environment."""
        seed = _vector_seed(seed, self.num_envs)
        wind, target = _options(options)
        n = self.num_envs
        observations = self._core.reset_all(seed, _per_env(wind, n, 0), _per_env(target, n, 1))
        # The generator after the core has taken the seeds, or refused them.
        if isinstance(seed, int):
            self._np_random, self._np_random_seed = _generator(seed)
        elif seed is not None:
            self._np_random, self._np_random_seed = _generator([s for s in seed if _is_whole(s)] or None)
        return observations, self._infos(*self._core.info_all())

    def step(self, actions):
        observations, rewards, terminations, truncations, times, scores, distances = self._core.step_all(actions)
        return observations, rewards, terminations, truncations, self._infos(distances, times, scores)

    def _infos(self, distances, times, scores):
        everyone = self._everyone
        return {
            "distance": distances,
            "time": times,
            "score": scores,
            "_distance": everyone,
            "_time": everyone,
            "_score": everyone,
        }

    @property
    def boats(self):
        """The boats, as an array of korvalen.BOAT_DTYPE: a read-only view, which shows
        them as they stand after every step (writing into it raises ValueError)."""
        return self._core.boats

    @property
    def winds(self):
        """Each environment's wind, for this episode and the next (m/s)."""
        return np.array(self._core.conditions()[0])

    @property
    def targets(self):
        """Each environment's target, for this episode and the next (m), shape (num_envs, 2)."""
        return np.array(self._core.conditions()[1])


# Gymnasium's id of StationKeeping: gymnasium.make(ENV_ID, **keywords) makes one with the
# constructor's keywords, once this module is imported.
ENV_ID = "korvalen/StationKeeping-v0"


def _register():
    """Registers StationKeeping under ENV_ID when Gymnasium is there. An import that
    finds the id registered (the module reloaded) leaves it: Gymnasium warns when an
    id is registered again."""
    if gymnasium is not None and ENV_ID not in gymnasium.registry:
        gymnasium.register(id=ENV_ID, entry_point="korvalen.env:StationKeeping")


_register()
