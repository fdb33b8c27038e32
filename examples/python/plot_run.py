"""A plot of a run with matplotlib: the track seen from above, coloured by the
circuit's leg q, and the distance from the target against time with the score.

Usage: PYTHONPATH=<build>/python python3 examples/python/plot_run.py [OUTPUT.png] [SECONDS]
Needs matplotlib (Debian: python3-matplotlib); without it, says so and ends with status 1.
"""

import sys

import numpy as np

import korvalen


def main():
    try:
        import matplotlib

        matplotlib.use("Agg")  # to a file, with or without a display
        import matplotlib.pyplot as plt
    except ImportError:
        print("plot_run: matplotlib is not installed (Debian: apt install python3-matplotlib)", file=sys.stderr)
        return 1

    output = sys.argv[1] if len(sys.argv) > 1 else "run.png"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 900.0
    run = korvalen.run(duration=seconds)
    distance = np.hypot(run.x - run.xd, run.y - run.yd)
    score = run.score_20m

    figure, (track, over_time) = plt.subplots(1, 2, figsize=(12, 5.5))
    for leg in (1, 2, 3, 4):
        on_leg = run.q == leg
        track.scatter(run.x[on_leg], run.y[on_leg], s=1, label=f"q = {leg}")
    track.plot(run.xd[-1], run.yd[-1], "r+", markersize=14, label="target")
    track.set_aspect("equal")
    track.set_xlabel("x (m, east)")
    track.set_ylabel("y (m, north; the wind blows towards -y)")
    track.legend(markerscale=6)

    over_time.plot(run.time, distance, linewidth=0.7)
    over_time.axhline(20, color="grey", linestyle=":")
    if score.entry_tick:
        start, end = score.entry_tick / 10, (score.entry_tick + score.window_ticks) / 10
        over_time.axvspan(start, end, alpha=0.15, label=f"score window: {score.mean:.2f} m")
        over_time.legend()
    over_time.set_xlabel("time (s)")
    over_time.set_ylabel("distance from the target (m)")
    figure.suptitle(run.summary.splitlines()[0])
    figure.tight_layout()
    figure.savefig(output, dpi=120)
    print(f"plot_run: {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
