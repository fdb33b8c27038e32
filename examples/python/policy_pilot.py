"""The policy trained by train_policy.py, steering the window's boat live:

    korvalen --pilot examples/python/policy_pilot.py:PARAMS.npz

make_pilot loads the saved weights (policy.npz when no file is named) and makes the
policy a pilot with korvalen.env.as_pilot, as train_policy.py scores it in
korvalen.run: every second it reads the observation and holds its action until the
next. A relative PARAMS.npz is found from the directory the program started in.
"""

import korvalen.env

from train_policy import STEP_DURATION, load_policy


def make_pilot(args):
    """The pilot of the policy saved at `args`, a .npz file of train_policy.py."""
    return korvalen.env.as_pilot(load_policy(args or "policy.npz"), STEP_DURATION)
