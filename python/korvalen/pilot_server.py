"""The Python side of `korvalen --pilot SCRIPT.py[:ARGS]`: a pilot written in Python
steering the window's boat.

The window starts this module in a process of its own,

    python3 -P -m korvalen.pilot_server LAYOUT SCRIPT ARGS

with a socket (a pipe both ways) on its standard input and output, and asks it one
request at a time, each answered before the next is read:

- a new instance: SCRIPT runs anew in a namespace of its own, and its pilot is
  ``make_pilot(ARGS)`` when it defines that function, else its ``pilot``;
- a tick: the pilot is called as korvalen.run calls a pilot written in Python,
  ``pilot(boat, time)``, with a Boat of the instance's own that holds the boat as the
  tick starts and the time (s) since the instance began, and answers
  korvalen.Setpoints(w1, w2) or korvalen.Rates(u1, u2). The autopilot's own fields
  that it writes into the boat, cap, q and capd, go back to the window's boat. Under
  sensors (korvalen --sensors) the Boat holds their readings, and NaN in place of the
  truth unless the window gives the pilot the truth, as korvalen.run hands them.

Messages, in the machine's byte order, standard sizes, no padding:

    request  "N"                                   a new instance
             "T" time:d then every field of Boat.FIELDS at its width (f or d), then
                 the tick's conditions wind_direction:d current_x:d current_y:d, then
                 under sensors each reading of korvalen.Readings, value:d time:d
                 fresh:B, and truth:B (whether the pilot is given the truth)
    answer   kind:B a:d b:d cap:d q:d capd:f length:i, then `length` bytes of text
             kind "K": the instance is ready; "S": setpoints a = w1, b = w2;
             "R": rates a = u1, b = u2; "E": the text says what went wrong

LAYOUT names the fields and their widths as the window sends them ("x:f,y:f,...",
then the conditions; under sensors the readings last, "...,gps_x:ddB,...,heel:ddB,
truth:B"); a korvalen module that lays the boat out otherwise is refused. The pilot
finds the conditions and the readings on its Boat, as korvalen.run hands them. An
exception of the script is answered "E" with its last line, its traceback going to
standard error; the server goes on and waits for the next request. What the script
prints goes to standard error: standard output is the window's channel.
"""

import os
import runpy
import signal
import struct
import sys
import traceback

ANSWER = struct.Struct("=Bddddfi")
# The tick's conditions, after the boat's fields in a tick request: set on the Boat.
CONDITIONS = ("wind_direction", "current_x", "current_y")
# One sensor's reading in a tick request under sensors: value, time, fresh.
READING = "ddB"
# The longest error text sent back (bytes): the window shows one line of it.
MAX_TEXT = 2000


def read_exactly(channel, size):
    """`size` bytes from the channel, or None when the window has closed it."""
    data = b""
    while len(data) < size:
        piece = os.read(channel, size - len(data))
        if not piece:
            return None
        data += piece
    return data


def answer(channel, kind, a=0.0, b=0.0, cap=0.0, q=0.0, capd=0.0, text=""):
    """Writes one answer whole."""
    encoded = text.encode("utf-8", "replace")[:MAX_TEXT]
    data = ANSWER.pack(ord(kind), a, b, cap, q, capd, len(encoded)) + encoded
    while data:
        data = data[os.write(channel, data) :]


class ScriptRefused(Exception):
    """A script that defines no pilot the server can call: said as it is, no traceback."""


def last_line(error):
    """An exception as one line: "ValueError: what it says"."""
    if isinstance(error, ScriptRefused):
        return str(error)
    return traceback.format_exception_only(type(error), error)[-1].strip()


def number(value, name):
    """A number as korvalen.run takes a pilot's answer: an int, a float or a NumPy
    number, never a bool; as a float."""
    import numpy

    if isinstance(value, bool) or not isinstance(value, (int, float, numpy.number)):
        shown = str(value) if isinstance(value, numpy.generic) else repr(value)
        raise TypeError(f"{name}: expected a number, got {shown}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{name}: {value!r} is out of range") from None


class Instance:
    """One instance of the script's pilot, with its Boat and its ticks."""

    def __init__(self, korvalen, script, args):
        namespace = runpy.run_path(script, run_name="__korvalen_pilot__")
        name = os.path.basename(script)
        if callable(namespace.get("make_pilot")):
            self.pilot = namespace["make_pilot"](args)
            if not callable(self.pilot):
                raise ScriptRefused(f"{name}: make_pilot({args!r}) gave {self.pilot!r}, not a callable pilot")
        elif callable(namespace.get("pilot")):
            if args:
                raise ScriptRefused(f"{name} takes no arguments: it defines pilot(boat, time), not make_pilot(args)")
            self.pilot = namespace["pilot"]
        else:
            raise ScriptRefused(f"{name} defines neither pilot(boat, time) nor make_pilot(args)")
        self.korvalen = korvalen
        self.boat = korvalen.Boat()

    def tick(self, fields, values, time, readings=None, truth=True):
        """The pilot's answer for the tick that starts from the boat `values`; under
        sensors, with their `readings` ((value, time, fresh) for each of
        korvalen.Readings) and the truth hidden unless `truth`."""
        boat = self.boat
        for name, value in zip(fields, values):
            setattr(boat, name, value)
        if readings is not None:
            self.korvalen._korvalen._hand_readings(boat, readings, truth)
        result = self.pilot(boat, time)
        own = (boat.cap, boat.q, float(boat.capd))
        if isinstance(result, self.korvalen.Setpoints):
            return ("S", number(result[0], "w1"), number(result[1], "w2")) + own
        if isinstance(result, self.korvalen.Rates):
            return ("R", number(result[0], "u1"), number(result[1], "u2")) + own
        shown = str(result) if type(result).__module__ == "numpy" else repr(result)
        raise TypeError(f"pilot: expected korvalen.Setpoints(w1, w2) or korvalen.Rates(u1, u2), got {shown}")


def serve(channel, layout, script, args):
    """Answers the window's requests until it closes the channel."""
    # The script's folder first on the path, as when Python runs the script itself.
    sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
    setup_error = None
    fields, tick_request, sensed = (), None, False
    try:
        import korvalen

        fields = korvalen.Boat.FIELDS + CONDITIONS
        widths = ["f" if korvalen.BOAT_DTYPE[name].itemsize == 4 else "d" for name in korvalen.Boat.FIELDS]
        widths += ["d"] * len(CONDITIONS)
        own_layout = ",".join(f"{name}:{width}" for name, width in zip(fields, widths))
        # Under sensors, the readings follow, then whether the pilot is given the truth.
        readings = korvalen.Readings._fields
        sensed_layout = own_layout + "".join(f",{name}:{READING}" for name in readings) + ",truth:B"
        if layout not in (own_layout, sensed_layout):
            raise ImportError(
                f"the korvalen module at {os.path.dirname(korvalen.__file__)} lays the boat out otherwise than "
                "this program: it belongs to another version"
            )
        sensed = layout == sensed_layout
        tick_request = struct.Struct("=d" + "".join(widths) + (READING * len(readings) + "B" if sensed else ""))
    except Exception as error:  # noqa: BLE001 - said to the window, whatever it is
        setup_error = f"cannot start the pilot: {last_line(error)}"
        korvalen = None

    instance = None
    while True:
        kind = read_exactly(channel, 1)
        if kind is None:
            return
        if kind == b"T" and tick_request is not None:
            request = read_exactly(channel, tick_request.size)
            if request is None:
                return
        try:
            if setup_error:
                raise RuntimeError(setup_error)
            if kind == b"N":
                instance = None
                instance = Instance(korvalen, script, args)
                answer(channel, "K")
            elif kind == b"T" and instance is not None:
                time, *values = tick_request.unpack(request)
                if sensed:
                    read = values[len(fields) : -1]
                    readings = [read[i : i + len(READING)] for i in range(0, len(read), len(READING))]
                    answer(channel, *instance.tick(fields, values[: len(fields)], time, readings, bool(values[-1])))
                else:
                    answer(channel, *instance.tick(fields, values, time))
            else:
                raise RuntimeError(f"a request of no meaning: {kind!r}")
        except (BrokenPipeError, ConnectionResetError):
            raise  # the window has gone
        except Exception as error:  # noqa: BLE001 - the script's errors, whatever they are
            if not setup_error and not isinstance(error, ScriptRefused):
                traceback.print_exc()
            answer(channel, "E", text=setup_error or last_line(error))


def main(argv):
    if len(argv) != 4:
        print("usage: python3 -m korvalen.pilot_server LAYOUT SCRIPT ARGS (started by korvalen --pilot)", file=sys.stderr)
        return 2
    # The channel is standard input; standard output becomes standard error, so that
    # what the script prints never reaches the window as an answer, and the script
    # reads nothing.
    # Ctrl-C in the terminal is the window's to take: the server ends when the window
    # closes the channel.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    channel = os.dup(0)
    quiet = os.open(os.devnull, os.O_RDONLY)
    os.dup2(quiet, 0)
    os.close(quiet)
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    try:
        serve(channel, *argv[1:])
    except (BrokenPipeError, ConnectionResetError):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
