"""Speed of the Python module, printed as a table against its targets.

Usage: PYTHONPATH=<build>/python python3 bench/python/bench.py [--sim <build>/sim/korvalen-sim]
       (or: cmake --build <build> --target bench_python)

Each figure is the median of several repetitions, with the best beside it; the
machine's load average is printed first, since other processes share the cores.
The last column divides the work by the processor time this process used (all its
threads) instead of the wall-clock time: on a machine whose cores are busy with other
work, it shows what the code does with the time it gets.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np

import korvalen
from korvalen import env as kenv

REPEATS = 7


def timed(work, repeats=REPEATS):
    """(median, best) seconds of work()."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def evolution_call():
    boat = korvalen.Boat()
    boat.V, boat.xd, boat.yd = 10.0, 100.0, 100.0
    evolution = boat.evolution
    w1, w2 = np.float32(0.5), np.float32(0.6)
    calls = 200_000

    def work():
        for _ in range(calls):
            evolution(0.1, w1, w2)
        boat.V = 10.0  # the gusts' random walk, back to the wind

    median, best = timed(work)
    return median / calls * 1e6, best / calls * 1e6


def fleet_built_in(n=1024, jobs=2, steps=2000):
    fleet = korvalen.Fleet(n, jobs=jobs)
    fleet.step(ticks=100)
    median, best = timed(lambda: [fleet.step() for _ in range(steps)])
    return n * steps / median / 1e6, n * steps / best / 1e6


def towards_target(fleet):
    """A NumPy pilot: head for the target, the sail at minus half the angle from the wind."""
    heading = np.arctan2(fleet.yd - fleet.y, fleet.xd - fleet.x)
    return np.float32(np.pi / 4) - 0.5 * heading, heading


def fleet_numpy_pilot(n=1024, jobs=2, steps=1000):
    fleet = korvalen.Fleet(n, jobs=jobs)

    def work():
        for _ in range(steps):
            w1, w2 = towards_target(fleet)
            fleet.step(w1=w1, w2=w2)

    median, best = timed(work)
    return n * steps / median / 1e6, n * steps / best / 1e6


def env_step(steps=20_000):
    environment = kenv.StationKeeping(duration=1e7)
    environment.reset(seed=0)
    action = np.array([0.5, 1.0], dtype=np.float32)
    step = environment.step
    median, best = timed(lambda: [step(action) for _ in range(steps)])
    return median / steps * 1e6, best / steps * 1e6


def vector_env(n=256, jobs=2, steps=400):
    vector = kenv.StationKeepingVector(n, jobs=jobs, duration=1e7)
    vector.reset(seed=0)
    actions = np.tile(np.float32([0.5, 1.0]), (n, 1))
    median, best = timed(lambda: [vector.step(actions) for _ in range(steps)])
    return n * steps / median / 1e6, n * steps / best / 1e6


def vector_boats_view(n=256, calls=100_000):
    """Per call, the vectorized environment's boats: a read-only view, without a copy."""
    vector = kenv.StationKeepingVector(n, jobs=1)
    vector.reset(seed=0)

    def work():
        for _ in range(calls):
            vector.boats

    median, best = timed(work)
    return median / calls * 1e6, best / calls * 1e6


def korvalen_sim_hour(sim, repeats=21):
    """korvalen-sim's ticks per second on a one-hour run (its summary), less the time
    the process takes to start and end (a run of one tick)."""
    run = lambda *args: subprocess.run([sim, *args], check=True, capture_output=True)
    hour, hour_best = timed(lambda: run("--duration", "3600"), repeats)
    start, start_best = timed(lambda: run("--duration", "0.1"), repeats)
    return 36000 / (hour - start) / 1e6, 36000 / max(hour_best - start_best, 1e-9) / 1e6


def korvalen_sim_hour_logged(sim, repeats=7):
    """korvalen-sim's ticks per second on a one-hour run that writes its log (--csv -,
    into /dev/null), less its start-up."""
    run = lambda *args: subprocess.run([sim, *args], check=True, stdout=subprocess.DEVNULL)
    hour, hour_best = timed(lambda: run("--duration", "3600", "--csv", "-"), repeats)
    start, start_best = timed(lambda: run("--duration", "0.1", "--csv", "-"), repeats)
    return 36000 / (hour - start) / 1e6, 36000 / max(hour_best - start_best, 1e-9) / 1e6


def run_hour(log):
    median, best = timed(lambda: korvalen.run(duration=3600, log=log), 21)
    return 36000 / median / 1e6, 36000 / best / 1e6


def run_python_pilot(keeps, seconds=600):
    """Per tick, a run steered by the lightest pilot written in Python: what a tick costs
    around the pilot's own work (its Boat, its answer read back). A pilot that keeps its
    boats gets a new one at every tick; one that keeps none, the same one again."""
    answer = korvalen.Setpoints(0.3, 1.0)
    kept = []
    pilot = (lambda boat, time: kept.append(boat) or answer) if keeps else (lambda boat, time: answer)
    median, best = timed(lambda: (kept.clear(), korvalen.run(duration=seconds, pilot=pilot, log=False)))
    ticks = seconds * 10
    return median / ticks * 1e6, best / ticks * 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", help="korvalen-sim, for the figures measured against it")
    args = parser.parse_args()

    load = open("/proc/loadavg").read().split()[:2]
    print(f"korvalen {korvalen.__version__} from Python {sys.version.split()[0]}, "
          f"{len(os.sched_getaffinity(0))} processors available, load average {load[0]} (1 min), {load[1]} (5 min)")
    rows = [
        ("Boat.evolution called from Python, per call", evolution_call, "us", "at most 0.6 us"),
        ("Fleet(1024).step(), built-in pilot, 2 jobs", fleet_built_in, "M boat-ticks/s", "at least 12"),
        ("Fleet(1024) driven by a NumPy pilot each tick", fleet_numpy_pilot, "M boat-ticks/s", "at least 5"),
        ("environment step (1 s = 10 ticks)", env_step, "us", "at most 5 us"),
        ("vectorized environment, 256 boats, 2 jobs", vector_env, "M env-steps/s", "at least 1"),
        ("vectorized environment's boats (a view), per call", vector_boats_view, "us", "at most 1 us"),
    ]
    rows[1:1] = [
        ("korvalen.run, one hour, built-in pilot, its log", lambda: run_hour(True), "M ticks/s",
         "0.95 x korvalen-sim"),
        ("korvalen.run, one hour, built-in pilot, log=False", lambda: run_hour(False), "M ticks/s",
         "0.95 x korvalen-sim"),
        ("korvalen.run, a pilot in Python, per tick", lambda: run_python_pilot(False), "us", "at most 1 us"),
        ("korvalen.run, a pilot in Python keeping its boats", lambda: run_python_pilot(True), "us",
         "at most 1 us"),
    ]
    if args.sim:
        rows[1:1] = [
            ("korvalen-sim, one hour (less its start-up)", lambda: korvalen_sim_hour(args.sim), "M ticks/s",
             "reference"),
            ("korvalen-sim --csv, one hour (less its start-up)", lambda: korvalen_sim_hour_logged(args.sim),
             "M ticks/s", "reference"),
        ]
    print(f"| {'What':50} | {'median':>8} | {'best':>8} | {'unit':14} | {'per CPU':>8} | target |")
    print(f"|{'-' * 52}|{'-' * 10}|{'-' * 10}|{'-' * 16}|{'-' * 10}|--------|")
    for what, measure, unit, target in rows:
        start_cpu, start = time.process_time(), time.perf_counter()
        median, best = measure()
        # The same figure over processor time: wall time scaled by the share of it the
        # process had while measuring.
        share = (time.process_time() - start_cpu) / (time.perf_counter() - start)
        per_cpu = median * share if unit.startswith("us") else median / share
        per_cpu = "" if "korvalen-sim" in what else f"{per_cpu:8.3f}"
        print(f"| {what:50} | {median:8.3f} | {best:8.3f} | {unit:14} | {per_cpu:>8} | {target} |", flush=True)


if __name__ == "__main__":
    main()
