"""The files the module reads and writes: to_csv writes whole or not at all and never
over an input of its run; a plug-in runs the very bytes it was hashed from, loaded
again each time."""

import hashlib
import os
import shutil
import subprocess
import sys

import pytest

import korvalen
from conftest import sim

PILOTS = os.environ.get("KORVALEN_PILOTS", "")
TEST_PILOT = os.environ.get("KORVALEN_TEST_PILOT", "")
CIRCUIT_PILOT = os.path.join(PILOTS, "circuit-pilot.so")
RECORDING = "korvalen-recording 1\nx 100 100\nf 10 10\nt 40\nx -40 100\nf 7 12\nt 30\nr ButtonStart\nf 3 9\nt 25\n"


def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def test_to_csv_never_replaces_an_input_of_its_run(tmp_path):
    # Each input under its own name, through a hard link, and through a symbolic link.
    pilot = tmp_path / "g.so"
    shutil.copy(TEST_PILOT, pilot)
    recording = tmp_path / "rec.txt"
    recording.write_text(RECORDING)
    scenario = tmp_path / "s.csv"
    scenario.write_text("time,wind\n5,12\n")
    os.link(pilot, tmp_path / "hard.so")
    os.symlink(recording, tmp_path / "link.txt")
    runs = [
        (korvalen.run(duration=10, pilot=f"{pilot}:rates=0.1,0"), pilot, "pilot"),
        (korvalen.run(duration=10, pilot=str(pilot)), tmp_path / "hard.so", "pilot"),
        (korvalen.replay(recording), recording, "recording"),
        (korvalen.replay(recording), tmp_path / "link.txt", "recording"),
        (korvalen.run(duration=10, scenario=scenario), scenario, "scenario"),
    ]
    before = {p: p.read_bytes() for p in (pilot, recording, scenario)}
    for run, output, kind in runs:
        with pytest.raises(ValueError, match=f"^to_csv: .* is the same file as the run's {kind} .*, an input$"):
            run.to_csv(output)
    assert {p: p.read_bytes() for p in before} == before
    # Another name is written as ever.
    runs[0][0].to_csv(tmp_path / "log.csv")
    assert (tmp_path / "log.csv").read_bytes().startswith(b"tick,time,")


def test_to_csv_takes_a_name_as_python_s_own_functions_do(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    run = korvalen.run(duration=5)
    run.to_csv("text.csv")
    run.to_csv(b"bytes.csv")
    run.to_csv(tmp_path / "path.csv")
    run.to_csv(os.fsencode(tmp_path) + b"/\xff.csv")  # a name that is not UTF-8
    names = sorted(os.listdir(tmp_path))
    assert names == sorted(["text.csv", "bytes.csv", "path.csv", os.fsdecode(b"\xff.csv")])
    assert len({(tmp_path / n).read_bytes() for n in names}) == 1


def test_to_csv_that_fails_leaves_the_older_file_whole(tmp_path):
    # Under a file size limit smaller than the log, the write fails with OSError (as
    # korvalen-sim's does), and a larger older file of that name stays whole.
    older = tmp_path / "log.csv"
    older.write_bytes(b"older\n" * 100000)
    script = (
        "import resource, signal, korvalen\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "run = korvalen.run(duration=600)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))\n"
        "try:\n"
        f"    run.to_csv({str(older)!r})\n"
        "except OSError as error:\n"
        "    print(type(error).__name__, error.errno)\n"
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert result.stdout == "OSError 27\n"  # EFBIG
    assert older.read_bytes() == b"older\n" * 100000
    assert os.listdir(tmp_path) == ["log.csv"]


def test_a_plug_in_loaded_again_is_the_file_as_it_is_now(tmp_path):
    # While a run of the first library lives, another moved over its name is loaded
    # anew: its hash and its code agree, for a run and for a replay's check.
    pilot = tmp_path / "p.so"
    shutil.copy(TEST_PILOT, pilot)
    first = korvalen.run(duration=60, pilot=str(pilot))
    shutil.copy(CIRCUIT_PILOT, tmp_path / "new.so")
    os.rename(tmp_path / "new.so", pilot)
    second = korvalen.run(duration=60, pilot=str(pilot))
    assert f"sha256 {sha256(CIRCUIT_PILOT)})" in second.summary
    assert second.x.tobytes() == korvalen.run(duration=60, pilot=CIRCUIT_PILOT).x.tobytes()
    assert second.x.tobytes() != first.x.tobytes()

    recording = tmp_path / "rec.txt"
    recording.write_text(
        f"korvalen-recording 1\npilot-file {CIRCUIT_PILOT}\npilot-sha256 {sha256(CIRCUIT_PILOT)}\n"
        "pilot-arguments\n" + RECORDING.split("\n", 1)[1]
    )
    replayed = korvalen.replay(recording, pilot=str(pilot))
    replayed.to_csv(tmp_path / "python.csv")
    sim("--replay", recording, "--pilot", CIRCUIT_PILOT, "--csv", tmp_path / "sim.csv")
    assert (tmp_path / "python.csv").read_bytes() == (tmp_path / "sim.csv").read_bytes()
