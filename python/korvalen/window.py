"""The window from Python: korvalen.show(run) plays a run in the korvalen program.

The program is found, in this order, at:
- $KORVALEN_PROGRAM, a path or a name on PATH, when it is set;
- the build tree's app/korvalen, when the package is imported from a build tree
  (<build>/python/korvalen beside <build>/app/korvalen);
- korvalen on PATH, as the korvalen package installs it.
"""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile

PROGRAM_VARIABLE = "KORVALEN_PROGRAM"

# Directories of logs handed to windows that show() did not wait for: removed when the
# interpreter ends, long after each window has read its log at its start.
_left_open = []


def _remove_left_open():
    for directory in _left_open:
        shutil.rmtree(directory, ignore_errors=True)


atexit.register(_remove_left_open)


def _built_program():
    """The build tree's app/korvalen when the package lies in a build tree, else None."""
    package = os.path.dirname(os.path.abspath(__file__))
    build = os.path.dirname(os.path.dirname(package))
    program = os.path.join(build, "app", "korvalen")
    in_build_tree = os.path.isfile(os.path.join(build, "CMakeCache.txt"))
    return program if in_build_tree and os.access(program, os.X_OK) else None


def find_program():
    """The path of the korvalen program that show() starts (see the module's text).
    Raises FileNotFoundError, in one line, when there is none."""
    named = os.environ.get(PROGRAM_VARIABLE)
    if named:
        found = shutil.which(named)
        if found is None:
            raise FileNotFoundError(f"{PROGRAM_VARIABLE}: {named!r} is not a program that can be started")
        return found
    found = _built_program() or shutil.which("korvalen")
    if found is None:
        raise FileNotFoundError(
            "korvalen: the window's program is not installed (the korvalen package) "
            f"and not on PATH; set {PROGRAM_VARIABLE} to its path"
        )
    return found


def show(run, *, wait=True):
    """Opens the window on a run: korvalen --replay on its log, in real time.

    run is a korvalen.Run with its log (korvalen.run(..., log=True), the default) or
    the path of a korvalen-sim log (--csv, Run.to_csv). With wait=True, returns once
    the window is closed, and raises RuntimeError with the program's message when it
    ends in failure (a missing display, a log it refuses); with wait=False, returns
    the program's subprocess.Popen at once. Raises FileNotFoundError when no program
    is found (see find_program()).
    """
    program = find_program()
    directory = None
    if isinstance(run, (str, bytes, os.PathLike)):
        path = os.fsdecode(run)
    else:
        directory = tempfile.mkdtemp(prefix="korvalen-show-")
        path = os.path.join(directory, "run.csv")
        try:
            run.to_csv(path)
        except BaseException:
            shutil.rmtree(directory, ignore_errors=True)
            raise
    command = [program, "--replay", path]
    if not wait:
        if directory is not None:
            _left_open.append(directory)
        return subprocess.Popen(command)
    try:
        ended = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    finally:
        if directory is not None:
            shutil.rmtree(directory, ignore_errors=True)
    lines = [line for line in ended.stderr.splitlines() if line.strip()]
    if ended.returncode != 0:
        said = lines[-1] if lines else f"ended with status {ended.returncode}"
        raise RuntimeError(said if said.startswith("korvalen") else f"korvalen: {said}")
    # What the program said on its way (Qt's warnings), passed on.
    if lines:
        sys.stderr.write("\n".join(lines) + "\n")
    return None
