"""A random search over a pilot's parameter, with a fleet: each boat sails the same
pilot with a value of its own, all at once on C++ threads, and the best value wins.

The pilot, written with NumPy for every boat at once, heads for the target; where
that course lies too close to the wind (which comes from +y), it sails close-hauled
instead, `no_go` radians off the wind on the side nearer the target. The sail is set
as the built-in autopilot sets it for the heading. `no_go` is the parameter searched.

Each value is scored as korvalen-sim scores a run: the mean distance from the
target over the five minutes after the boat first comes within 20 m.

Usage: PYTHONPATH=<build>/python python3 examples/python/random_search.py [BOATS] [SECONDS]
"""

import sys

import numpy as np

import korvalen

WIND, TARGET = 10.0, (100.0, 100.0)
UPWIND = np.pi / 2  # heading straight into the wind


def sail_setpoint(heading):
    """The built-in autopilot's sail setpoint for a heading: minus half the angle
    between the heading and the direction the wind comes from."""
    c = np.mod(heading + np.pi / 2, 2 * np.pi) - np.pi / 2  # the heading in [-pi/2, 3pi/2)
    return np.pi / 4 - c / 2


def pilot(fleet, no_go):
    """Setpoints (w1, w2) for every boat of the fleet, each with its own no_go (rad)."""
    bearing = np.arctan2(fleet.yd - fleet.y, fleet.xd - fleet.x)
    off_wind = np.angle(np.exp(1j * (bearing - UPWIND)))  # from -pi to pi
    # Too close to the wind: close-hauled on the side of the bearing.
    heading = np.where(np.abs(off_wind) < no_go, UPWIND + np.copysign(no_go, off_wind), bearing)
    # The heading setpoint near the boat's own heading, which is not brought into a turn.
    theta = fleet.theta.astype(np.float64)
    w2 = theta + np.angle(np.exp(1j * (heading - theta)))
    return sail_setpoint(heading), w2


def scores(distances):
    """The station-keeping score of each boat (column) from its distances per tick
    (rows): the mean over the 3000 ticks after the first within 20 m; inf if never."""
    within = distances <= 20
    entry = np.where(within.any(axis=0), within.argmax(axis=0), len(distances))
    result = np.full(distances.shape[1], np.inf)
    for k, first in enumerate(entry):
        window = distances[first + 1 : first + 3001, k]
        if len(window) == 3000:
            result[k] = window.mean()
    return result


def sail(boats, seconds, no_go=None):
    """Distances from the target per tick of a fleet; with no_go, steered by the pilot."""
    fleet = korvalen.Fleet(boats, wind=WIND, target=TARGET, duration=seconds)
    distances = np.empty((int(seconds * 10), boats))
    for n in range(len(distances)):
        if no_go is None:
            fleet.step()
        else:
            w1, w2 = pilot(fleet, no_go)
            fleet.step(w1=w1, w2=w2)
        distances[n] = np.hypot(fleet.x - fleet.xd, fleet.y - fleet.yd)
    return distances


def main():
    boats = int(sys.argv[1]) if len(sys.argv) > 1 else 256
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 600.0
    values = np.random.default_rng(2024).uniform(0.3, 1.3, boats)
    found = scores(sail(boats, seconds, values))
    built_in = scores(sail(boats, seconds))

    order = np.argsort(found)
    print(f"{boats} boats, {seconds:g} s each, wind {WIND:g} m/s, target {TARGET}")
    print(f"built-in autopilot: median score {np.median(built_in):.2f} m over the same {boats} gust sequences")
    print("best values of no_go (rad): score (m)")
    for k in order[:5]:
        print(f"  {values[k]:.3f} ({np.degrees(values[k]):.1f} deg): {found[k]:.2f} m")
    print(f"scored: {np.isfinite(found).sum()} of {boats}")


if __name__ == "__main__":
    main()
