"""Korvalen from Python: the sailing boat that keeps station around a target point.

- DT: the simulation step, numpy.float32(0.1) s, as the program's clock uses it.
- Boat: one boat (the program's Voilier), every field at its own width, with
  guidage, consigneVoile, capVise and evolution.
- random: the program's random sequence on the calling thread (start, skip, draw).
- run, replay: whole runs as korvalen-sim makes them, their log as NumPy columns,
  their scores, their summary, and to_csv() giving korvalen-sim's CSV byte for byte;
  steered by the boat's own autopilot, a pilot plug-in, or a pilot written in Python
  that answers Setpoints or Rates.
- Fleet: many boats stepped by C++ threads, each as one run of a korvalen-sim
  sweep, their state seen as NumPy arrays without copies.
- show: a run in the window (the korvalen program, korvalen --replay), in one call.
- env: a station-keeping environment in the Gymnasium API's shape, for one boat
  (StationKeeping) or many (StationKeepingVector), and env.as_pilot(policy), which
  makes a policy trained there a pilot of run.
"""

from korvalen._korvalen import (
    BOAT_DTYPE,
    DT,
    Boat,
    ConditionSetError,
    Fleet,
    PilotError,
    Rates,
    Reading,
    Readings,
    RecordingError,
    Run,
    ScenarioError,
    Score,
    SensorProfileError,
    Setpoints,
    TaskError,
    __version__,
    inputs,
    random,
    replay,
    run,
)
from korvalen.window import show

__all__ = [
    "BOAT_DTYPE",
    "DT",
    "Boat",
    "ConditionSetError",
    "Fleet",
    "PilotError",
    "Rates",
    "Reading",
    "Readings",
    "RecordingError",
    "Run",
    "ScenarioError",
    "Score",
    "SensorProfileError",
    "Setpoints",
    "TaskError",
    "__version__",
    "inputs",
    "random",
    "replay",
    "run",
    "show",
]
