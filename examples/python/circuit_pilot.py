"""The boat's own autopilot written in Python, as a setpoint pilot: the station-keeping
circuit around the target, the heading reference that follows the leg heading, and
the sail setpoint derived from it. Its runs give korvalen-sim's CSV log byte for byte,
the proof that a Python pilot sees and steers everything the built-in one does.

Every value is kept at the width the boat keeps it: numpy.float32 for the leg
heading and the setpoints, Python floats (double precision) for the rest, each
expression computed in double precision and rounded once where it is stored.

In the window, steering the boat live: korvalen --pilot examples/python/circuit_pilot.py

Usage: PYTHONPATH=<build>/python python3 examples/python/circuit_pilot.py OUTPUT.csv [SECONDS]
then compare with: korvalen-sim --duration SECONDS --csv sim.csv && cmp OUTPUT.csv sim.csv
"""

import math
import sys

import numpy as np

import korvalen

f32 = np.float32

# Angles as the boat's autopilot writes them: single-precision constants (rad).
PI, HALF_PI, QUARTER_PI, TWO_PI = f32(3.1415927), f32(1.5707964), f32(0.7853982), f32(6.2831855)
UPWIND_EAST, UPWIND_WEST = f32(0.5235988), f32(2.617994)  # 30 and 150 degrees: beats
DOWNWIND_EAST, DOWNWIND_WEST = f32(-0.7853982), f32(-2.3561945)  # -45 and -135 degrees: runs
DEAD_DOWNWIND = f32(-1.5707964)

CORNER = 12.0  # half-size of the square around the target outside which the corners begin (m)
REFERENCE_RATE = 5.0  # the heading reference closes on the leg heading at this rate (1/s)

# In a corner, a boat on leg `from` changes to leg `to` and its heading; each rule sees
# the leg as the rules before it left it.
RULES = [
    ("SE", 3, 4, UPWIND_WEST),
    ("SW", 4, 3, UPWIND_EAST),
    ("NW", 3, 1, DOWNWIND_EAST),
    ("SW", 1, 3, UPWIND_EAST),
    ("NE", 4, 2, DOWNWIND_WEST),
    ("SE", 2, 4, UPWIND_WEST),
    ("NE", 1, 2, DOWNWIND_WEST),
    ("NW", 2, 1, DOWNWIND_EAST),
    ("SE", 1, 4, UPWIND_WEST),
    ("NW", 4, 1, DOWNWIND_EAST),
    ("NE", 3, 2, DEAD_DOWNWIND),
    ("SW", 2, 3, UPWIND_EAST),
]


def corner(dx, dy):
    """The corner around the target where the boat stands, or None inside the bands."""
    if dx < -CORNER and dy < -CORNER:
        return "SW"
    if dx > CORNER and dy < -CORNER:
        return "SE"
    if dx < -CORNER and dy > CORNER:
        return "NW"
    if dx > CORNER and dy > CORNER:
        return "NE"
    return None


def circuit_pilot(boat, time):
    """One tick's setpoints (w1, w2), as the boat's guidage and consigneVoile give them,
    for the tick that starts from `boat` at `time` (s). Writes the autopilot's own
    fields, q, capd and cap, into the boat."""
    # The circuit: the leg and its heading from the corner the boat stands in.
    here = corner(float(boat.x) - boat.xd, float(boat.y) - boat.yd)
    for where, leg, to, heading in RULES:
        if here == where and boat.q == leg:
            boat.q, boat.capd = to, heading

    # The leg heading moved by whole turns towards cap (truncated), then the heading
    # reference one step of the first-order lag closer to it.
    turns = f32(np.trunc((boat.cap - float(boat.capd)) / float(TWO_PI)))
    target = f32(float(boat.capd) + 2.0 * float(turns) * float(PI))
    boat.cap = boat.cap + (float(target) - boat.cap) * REFERENCE_RATE * float(korvalen.DT)

    # The sail: minus half the angle between cap and head to wind, cap brought into
    # [-pi/2, 3pi/2) by whole turns.
    n = math.floor((boat.cap + float(HALF_PI)) / float(TWO_PI))
    w1 = f32(n * float(PI) + float(QUARTER_PI) - boat.cap * 0.5)
    return korvalen.Setpoints(w1, f32(boat.cap))


# The name under which korvalen --pilot finds the pilot in a script.
pilot = circuit_pilot


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3600.0
    run = korvalen.run(duration=seconds, pilot=circuit_pilot)
    run.to_csv(sys.argv[1])
    print(run.summary, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
