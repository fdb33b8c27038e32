"""korvalen.show and the environment's "human" rendering: the korvalen program started
on a run's log, found where it is, and its failures told in one line."""

import os
import select
import subprocess
import time

import numpy as np
import pytest

import korvalen
from korvalen import env as kenv
from korvalen import window

# A stand-in for the korvalen program: it keeps its arguments and the log it was given.
FAKE_PROGRAM = """#!/bin/sh
printf '%s\\n' "$@" > "$KEPT/arguments"
cp "$2" "$KEPT/log.csv"
"""

# One that refuses its log, as the program does: a line on its standard error, status 2.
REFUSING_PROGRAM = """#!/bin/sh
echo "Qt says something first" >&2
echo "korvalen: $2:1: no column \\"x\\": not a korvalen-sim log (--csv)" >&2
exit 2
"""


@pytest.fixture
def fake(tmp_path, monkeypatch):
    """Installs a program as $KORVALEN_PROGRAM; returns the directory it keeps things in."""

    def install(text, name="korvalen"):
        program = tmp_path / "bin" / name
        program.parent.mkdir(exist_ok=True)
        program.write_text(text)
        program.chmod(0o755)
        monkeypatch.setenv("KORVALEN_PROGRAM", str(program))
        monkeypatch.setenv("KEPT", str(tmp_path))
        return tmp_path

    return install


def steer(observation):
    """A policy for the environment: for the target, the sail at 0.4 rad."""
    return np.float32([0.4, np.arctan2(-observation[1], -observation[0])])


def test_show_plays_a_run_or_a_log(fake):
    kept = fake(FAKE_PROGRAM)
    run = korvalen.run(duration=3, target=(20, 30))
    assert korvalen.show(run) is None
    arguments = (kept / "arguments").read_text().splitlines()
    assert arguments[0] == "--replay" and not os.path.exists(arguments[1])  # a log of its own, removed after
    run.to_csv(kept / "run.csv")
    assert (kept / "log.csv").read_bytes() == (kept / "run.csv").read_bytes()
    # A log's path goes as it is.
    korvalen.show(kept / "run.csv")
    assert (kept / "arguments").read_text().splitlines() == ["--replay", str(kept / "run.csv")]


def test_a_human_environment_shows_each_episode_as_its_run(fake):
    kept = fake(FAKE_PROGRAM)
    environment = kenv.StationKeeping(duration=3.0, target=(20.0, 30.0), render_mode="human")
    observation, _ = environment.reset(seed=0)
    environment.render()  # nothing sailed yet: nothing to show
    assert not (kept / "log.csv").exists()
    # The episode so far at render(), the whole episode as it ends.
    observation, *_ = environment.step(steer(observation))
    environment.render()
    assert len((kept / "log.csv").read_text().splitlines()) == 1 + 10
    truncated = False
    while not truncated:
        observation, _, _, truncated, _ = environment.step(steer(observation))
    # The window shows what korvalen.show shows for the policy's run: the same log.
    run = korvalen.run(duration=3.0, target=(20.0, 30.0), pilot=kenv.as_pilot(steer))
    run.to_csv(kept / "run.csv")
    assert (kept / "log.csv").read_bytes() == (kept / "run.csv").read_bytes()


def test_the_program_is_found_or_its_absence_told_in_one_line(fake, tmp_path, monkeypatch):
    # The build tree's, when the package is the build tree's.
    monkeypatch.delenv("KORVALEN_PROGRAM", raising=False)
    built = window._built_program()
    if built is not None:
        assert window.find_program() == built and built.endswith(os.path.join("app", "korvalen"))
    # Else the one on PATH.
    monkeypatch.setattr(window, "_built_program", lambda: None)
    fake(FAKE_PROGRAM)
    monkeypatch.delenv("KORVALEN_PROGRAM")
    monkeypatch.setenv("PATH", str(tmp_path / "bin"))
    assert window.find_program() == str(tmp_path / "bin" / "korvalen")
    # None at all, or a variable that names none.
    for path, variable, named in [(str(tmp_path / "nowhere"), None, "KORVALEN_PROGRAM"),
                                  (str(tmp_path / "bin"), str(tmp_path / "missing"), "KORVALEN_PROGRAM: ")]:
        monkeypatch.setenv("PATH", path)
        if variable:
            monkeypatch.setenv("KORVALEN_PROGRAM", variable)
        with pytest.raises(FileNotFoundError) as missing:
            korvalen.show(korvalen.run(duration=1))
        assert named in str(missing.value) and "\n" not in str(missing.value)


def test_a_refusal_of_the_program_comes_out_as_its_line(fake, tmp_path):
    fake(REFUSING_PROGRAM)
    (tmp_path / "not-a-log.csv").write_text("a,b\n1,2\n")
    with pytest.raises(RuntimeError) as refused:
        korvalen.show(tmp_path / "not-a-log.csv")
    assert str(refused.value) == f'korvalen: {tmp_path}/not-a-log.csv:1: no column "x": not a korvalen-sim log (--csv)'


@pytest.fixture
def display():
    """A private X server: its display name, the server ended afterwards."""
    if subprocess.run(["sh", "-c", "command -v Xvfb && command -v xwininfo"], capture_output=True).returncode:
        pytest.skip("Xvfb and xwininfo (xvfb, x11-utils) are not installed")
    read, write = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        # The server writes its display's number once it listens.
        ready, _, _ = select.select([read], [], [], 30)
        number = os.read(read, 16).decode().strip() if ready else ""
        if not number:
            pytest.fail("Xvfb did not start")
        yield f":{number}"
    finally:
        os.close(read)
        server.terminate()
        server.wait(timeout=30)


def test_the_real_window_opens_on_the_run(display, monkeypatch):
    monkeypatch.delenv("KORVALEN_PROGRAM", raising=False)
    if window._built_program() is None:
        pytest.skip("the build tree has no app/korvalen (built without the window)")
    monkeypatch.setenv("DISPLAY", display)
    process = korvalen.show(korvalen.run(duration=5), wait=False)
    try:
        # The window comes up under the replay's caption, and stays up.
        caption = ""
        deadline = time.monotonic() + 60
        while "replay of run.csv" not in caption and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.2)
            caption = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        assert "replay of run.csv" in caption and process.poll() is None
    finally:
        process.terminate()
        process.wait(timeout=30)
