// korvalen.Boat, the boat's record type for NumPy, and korvalen.random.
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "boat/Voilier.h"
#include "engine/NumberText.h"
#include "engine/Sensors.h"
#include "platform/Random.h"
#include "python/src/Bindings.h"
#include "python/src/Numbers.h"

namespace korvalen_python {

namespace {

// The Boat type's docstring, handed to py::class_ in bindBoat. The defaults, widths and field
// order it quotes are plain text: none of it is taken from Voilier or kVoilierFields.
const char* const kBoatDoc = R"(A sailing boat: the program's Voilier, a plain value.

Every field of the boat is an attribute under its own name, at its own width:
the motion state (x, y, theta, v, omega, deltav, deltag, phi, dphi) and the leg
heading capd are single precision and read back as numpy.float32 values; the
parameters, the wind V, the autopilot's cap, q, xd, yd and the last step's fg,
fv, u1, u2 are double precision (Python floats). A value assigned to a field is
rounded once to the field's width. Boat.FIELDS names them: the state in the
order of korvalen-sim's log, then the target xd, yd, then the parameters.

A new Boat holds the values at construction: y = 1, theta = capd = 0.5235988,
v = 3, cap = 0.5235988 widened to double, q = 3, xd = yd = 250, and V, fg, fv,
u1, u2 = 0; fields given by name replace them, as Boat(V=10.0, xd=100.0, yd=100.0)
(its repr writes a boat so). The program writes the wind into V at every repaint
and the target into xd, yd at every display tick; set them before stepping.

Frame and units: x east, y north, theta from +x towards +y, the wind blows
towards -y; metres, seconds, radians, kilograms, newtons.

The conditions a pilot sails in: the Boat that korvalen.run hands a pilot written
in Python also holds wind_direction (where the wind comes from, clockwise from
north, rad: the tick's, shifts included) and current_x, current_y (the water's
velocity towards east and north, m/s), as a plug-in's state gives them. They are
not fields of the boat (not in FIELDS, and evolution does not read them); any
other Boat reads them as 0.0, the north wind over still water.

One tick of the program's simulation clock:

    w2 = numpy.float32(boat.guidage(0.1))
    w1 = boat.consigneVoile()
    boat.evolution(0.1, w1, w2)

evolution draws one value from the calling thread's random sequence (see
korvalen.random). Its arguments are numbers, as the fields take them: a bool or an
array is refused.)";

// The docstring of the korvalen.random submodule that bindRandom creates. The sequence it
// describes is the one platform::nextRandom, resetRandom and skipRandom work on.
const char* const kRandomDoc = R"(The program's pseudo-random sequence, on the calling thread.

The sequence is the same at every start and never reseeded: values from 0 to
2**31 - 1, the first three 1410184549, 672584604 and 1915668986. The dynamics
step (Boat.evolution) takes one value per call for its gust, and so does every
repaint of the program's view.

Each thread has a sequence of its own, which starts where every sequence
starts: every Boat stepped on one thread draws from that thread's one sequence,
as the program's boat and view share the program's one sequence. A boat's
gusts therefore depend on what else that thread drew before. korvalen.run,
korvalen.replay and korvalen.Fleet give their boats sequences of their own and
leave this one alone; what a pilot written in Python draws during a run is undone
when it returns, so that the run's gusts stay the run's.)";

// The bytes of a field of `etat`.
const char* bytesOf(const Voilier& etat, const VoilierField& field) {
  // A field names its member either through `single` (a float member) or through `wide` (a double
  // member), and a non-null `single` picks the float one. The returned address lies inside `etat`,
  // so fieldOffset measures it and sameBits compares the bytes there.
  return field.single ? reinterpret_cast<const char*>(&(etat.*field.single))
                      : reinterpret_cast<const char*>(&(etat.*field.wide));
}

// A boat with the values at construction, then the given fields (name: number), each
// rounded once to its width. Raises TypeError for a name the boat has no field of.
Voilier withFields(const py::dict& fields) {
  // Default-constructed, so a field that the dict does not name keeps its construction value. Both
  // Boat(...) and unpickling build their boats here.
  Voilier etat;
  // Keys are taken in the dict's order. Each value goes through number(), which names the field in
  // its error, and the field's setter then rounds it once to the field's width.
  for (const auto& [name, value] : fields) {
    // Only a str key is looked up. Keyword arguments always have str names, but the dict that
    // pickle hands back may hold any key, and a non-str key ends in the TypeError below.
    const VoilierField* field =
        PyUnicode_Check(name.ptr()) ? findVoilierField(name.cast<std::string>()) : nullptr;
    if (!field) throw py::type_error("Boat: no field " + shown(name));
    field->set(etat, number(value, field->name));
  }
  return etat;
}

// Compares field by field over each field's width rather than the whole Voilier, so padding
// between fields never counts. Bits decide, not values: a NaN equals the same NaN, and 0.0 differs
// from -0.0.
bool sameBits(const Voilier& a, const Voilier& b) {
  for (const VoilierField& field : kVoilierFields)
    if (std::memcmp(bytesOf(a, field), bytesOf(b, field), field.width) != 0) return false;
  return true;
}

}  // namespace

// The offset is the distance from the start of a Voilier to the field's bytes, and it is the same
// for every Voilier. One default-made probe therefore serves all calls; boatDtype and the fleet's
// per-field views both use it.
std::size_t fieldOffset(const VoilierField& field) {
  static const Voilier probe;
  return std::size_t(bytesOf(probe, field) - reinterpret_cast<const char*>(&probe));
}

// The PilotReadings go onto the Boat's instance dictionary as raw bytes, which py::dynamic_attr
// allows. The readings, sensors and truth properties copy them back after checking their size.
void handReadings(py::handle boat, Voilier& etat, const PilotReadings& shown) {
  boat.attr(kPilotReadingsKey) = py::bytes(reinterpret_cast<const char*>(&shown), sizeof shown);
  // With the truth shown, the boat's fields and any conditions already on it are left as they are.
  if (shown.truth) return;
  // What only the world knows: the boat's motion, the wind and the forces it makes, and
  // the conditions.
  constexpr float kHiddenSingle = std::numeric_limits<float>::quiet_NaN();
  constexpr double kHidden = std::numeric_limits<double>::quiet_NaN();
  // The single-precision motion fields to hide. deltav, deltag and capd are not among them, so
  // they keep their values.
  for (float Voilier::*field : {&Voilier::x, &Voilier::y, &Voilier::theta, &Voilier::v, &Voilier::omega,
                                &Voilier::phi, &Voilier::dphi})
    etat.*field = kHiddenSingle;
  for (double Voilier::*field : {&Voilier::V, &Voilier::fg, &Voilier::fv}) etat.*field = kHidden;
  // Set on the instance, these NaNs hide the class-level 0.0 that bindBoat gives every Boat.
  for (const char* condition : kPilotConditions) boat.attr(condition) = kHidden;
}

// The record layout that a NumPy array of boats needs: one entry per kVoilierFields field, given
// as three parallel lists of names, formats and offsets.
py::dtype boatDtype() {
  // Made once, since every view of the boats takes it (building it costs microseconds), and
  // never freed: the interpreter may end before static objects.
  static const auto* const dtype = [] {
    py::list names, formats, offsets;
    for (const VoilierField& field : kVoilierFields) {
      names.append(field.name);
      // Little-endian 4-byte or 8-byte floats, matching the float and double members.
      formats.append(field.single ? "<f4" : "<f8");
      offsets.append(fieldOffset(field));
    }
    // The itemsize is the whole Voilier. Bytes not covered by a listed field are skipped, and
    // consecutive records lie sizeof(Voilier) apart, as in a C array of Voilier.
    return new py::dtype(names, formats, offsets, sizeof(Voilier));
  }();
  return *dtype;
}

void bindBoat(py::module_& m) {
  // py::dynamic_attr gives every Boat an instance __dict__. The condition attributes and the
  // readings bytes that handReadings sets are kept there.
  py::class_<Voilier> boat(m, "Boat", kBoatDoc, py::dynamic_attr());
  // Positional values are refused, so a field can only be filled by its name, never by its place
  // in FIELDS.
  boat.def(py::init([](const py::args& values, const py::kwargs& fields) {
    if (!values.empty())
      throw py::type_error("Boat: takes its fields by name, as Boat(V=10.0, xd=100.0), got " + shown(values));
    return withFields(fields);
  }));

  // FIELDS is filled in the table's order while each field's property is being defined.
  py::tuple fieldNames(std::size(kVoilierFields));
  std::size_t i = 0;
  for (const VoilierField& field : kVoilierFields) {
    fieldNames[i++] = field.name;
    // The setter rounds once, to the field's width.
    const auto set = [field](Voilier& etat, py::handle value) { field.set(etat, number(value, field.name)); };
    // A float field reads back as a numpy.float32 scalar through float32Scalar, and a double field
    // as a Python float. Both kinds share the rounding setter.
    if (field.single)
      boat.def_property(
          field.name, [field](Voilier& etat) { return float32Scalar(etat.*field.single); }, set, "float32");
    else
      boat.def_property(
          field.name, [field](Voilier& etat) { return etat.*field.wide; }, set, "float64");
  }
  boat.attr("FIELDS") = fieldNames;
  // The conditions a pilot is handed with the boat: the north wind over still water
  // unless a run sets them on the Boat it hands over.
  for (const char* condition : kPilotConditions) boat.attr(condition) = 0.0;
  // The sensors a pilot is handed with the boat, kept as bytes (PilotReadings); none on a
  // Boat that no run handed over.
  const auto readingsOf = [](py::handle self) -> std::optional<PilotReadings> {
    // Only the instance dict is searched. A Boat that no run handed over therefore has no
    // readings, even though the class holds the condition defaults.
    const py::dict fields = self.attr("__dict__");
    if (!fields.contains(kPilotReadingsKey)) return std::nullopt;
    // A value stored under the key whose length is not sizeof(PilotReadings) is treated as no
    // readings rather than copied.
    const std::string bytes = py::bytes(fields[kPilotReadingsKey]);
    if (bytes.size() != sizeof(PilotReadings)) return std::nullopt;
    PilotReadings read;
    // Copied byte by byte into a PilotReadings: the reverse of the copy that handReadings makes.
    std::memcpy(static_cast<void*>(&read), bytes.data(), sizeof read);
    return read;
  };
  boat.def_property_readonly(
      "readings",
      [readingsOf](py::handle self) -> py::object {
        const std::optional<PilotReadings> read = readingsOf(self);
        if (!read) return py::none();
        // korvalen._korvalen is imported on each read to reach its Reading and Readings types.
        const py::module_ module = py::module_::import("korvalen._korvalen");
        const py::object reading = module.attr("Reading");
        const engine::SensorReadings& r = read->readings;
        // The readings go in the order gps x, gps y, compass, gyro, speed, vane angle, vane speed,
        // heel. This is the same order in which _hand_readings reads them and Fleet.readings
        // writes them.
        py::tuple values(std::size(engine::kLogSensorColumns));
        std::size_t i = 0;
        for (const engine::Reading* one :
             {&r.gpsX, &r.gpsY, &r.compass, &r.gyro, &r.speed, &r.vaneAngle, &r.vaneSpeed, &r.heel})
          values[i++] = reading(one->value, one->time, one->fresh);
        return module.attr("Readings")(*values);
      },
      "The sensors' readings a run's pilot is handed with the boat (korvalen.Readings): under a\n"
      "profile the sensors', without one the truth, new at every tick. None on a Boat of one's own.");
  // Without stored readings, sensors and truth fall back to a default PilotReadings: sensors
  // False, truth True.
  boat.def_property_readonly(
      "sensors", [readingsOf](py::handle self) { return readingsOf(self).value_or(PilotReadings{}).sensors; },
      "Whether the run that handed the boat over has a sensor profile.");
  boat.def_property_readonly(
      "truth", [readingsOf](py::handle self) { return readingsOf(self).value_or(PilotReadings{}).truth; },
      "Whether the boat's motion, its wind V, its forces and its conditions are the truth;\n"
      "under a sensor profile they are NaN, unless the run gives its pilot the truth.");
  // BOAT_DTYPE is the same dtype that Fleet.boats uses for its view.
  m.attr("BOAT_DTYPE") = boatDtype();
  // The window's pilot server hands a script's Boat the readings the window's sensors
  // sent it, as korvalen.run hands its pilot's.
  m.def(
      "_hand_readings",
      [](py::handle boat, const py::sequence& readings, bool truth) {
        // The type and the length are checked, and every reading is converted, before anything is
        // written. A refused call leaves the Boat as it was.
        if (!py::isinstance<Voilier>(boat))
          throw py::type_error("_hand_readings: expected a Boat, got " + shown(boat));
        if (readings.size() != std::size(engine::kLogSensorColumns))
          throw py::value_error("_hand_readings: expected " +
                                std::to_string(std::size(engine::kLogSensorColumns)) + " readings, got " +
                                std::to_string(readings.size()));
        // Value-initialized, then marked as having sensors whatever `truth` says. handReadings
        // hides the boat's truth only when `truth` is false.
        PilotReadings handed{};
        handed.sensors = true;
        handed.truth = truth;
        engine::SensorReadings& r = handed.readings;
        std::size_t i = 0;
        for (engine::Reading* one :
             {&r.gpsX, &r.gpsY, &r.compass, &r.gyro, &r.speed, &r.vaneAngle, &r.vaneSpeed, &r.heel}) {
          // Each reading must be a sequence of at least three items. Value and time must convert
          // to float, while fresh is taken by Python truthiness through py::bool_.
          const py::sequence reading = readings[i++];
          *one = {reading[0].cast<double>(), reading[1].cast<double>(), py::bool_(reading[2]).cast<bool>()};
        }
        // The cast reaches the Voilier held inside `boat`, so the NaNs that handReadings writes
        // land on the caller's Boat.
        handReadings(boat, boat.cast<Voilier&>(), handed);
      },
      py::arg("boat"), py::arg("readings"), py::arg("truth"),
      "Hands `boat` the readings of sensors, each (value, time, fresh) in the order of\n"
      "korvalen.Readings, as korvalen.run hands its pilot's: boat.readings, boat.sensors\n"
      "True, boat.truth `truth`, and without the truth NaN in place of the boat's motion,\n"
      "its wind, its forces and its conditions. For korvalen.pilot_server.");

  // dT is checked as a number, then narrowed to float for Voilier::guidage. The returned cap is
  // not narrowed.
  boat.def(
          "guidage", [](Voilier& etat, py::handle dT) { return etat.guidage(float(number(dT, "dT"))); },
          py::arg("dT"),
          "Guidance for one step of dT seconds (float32): picks the circuit leg (q, capd) from\n"
          "where the boat stands relative to (xd, yd), then moves the heading reference cap\n"
          "towards the leg heading. Returns the new cap (a double, not rounded).")
      .def(
          "consigneVoile", [](Voilier& etat) { return float32Scalar(etat.consigneVoile()); },
          "The sail-angle setpoint w1 (float32, rad) derived from the heading reference cap.")
      .def(
          "capVise", [](Voilier& etat) { return float32Scalar(etat.capVise()); },
          "The leg heading capd moved by whole turns towards cap (float32, rad).")
      .def(
          "evolution",
          [](Voilier& etat, py::handle dT, py::handle w1, py::handle w2) {
            // All three arguments are narrowed to float. programRandom() is the calling thread's
            // sequence, from which the step draws its value.
            etat.evolution(float(number(dT, "dT")), float(number(w1, "w1")), float(number(w2, "w2")),
                           platform::programRandom());
          },
          py::arg("dT"), py::arg("w1"), py::arg("w2"),
          "One dynamics step of dT seconds towards the sail setpoint w1 and the heading\n"
          "setpoint w2 (each rounded to float32): the gust on V (one value of this thread's\n"
          "random sequence), the forces, the motion, the sail and rudder laws (u1, u2) and\n"
          "the actuators, the rudder held within +-0.62831855 rad.")
      .def(
          "evolutionWithRates",
          [](Voilier& etat, py::handle dT, py::handle u1, py::handle u2) {
            // Here u1 and u2 stay double; only dT is narrowed to float.
            etat.evolutionWithRates(float(number(dT, "dT")), number(u1, "u1"), number(u2, "u2"),
                                    platform::programRandom());
          },
          py::arg("dT"), py::arg("u1"), py::arg("u2"),
          "The same step with the sail and rudder rates u1 and u2 (rad/s) given in place of\n"
          "the sail and rudder laws: they are stored into u1 and u2 where the laws would be\n"
          "evaluated, and every other update happens as in evolution(). Draws one value of\n"
          "this thread's random sequence.")
      .def("__copy__", [](const Voilier& etat) { return etat; })
      .def(
          "__deepcopy__", [](const Voilier& etat, py::handle) { return etat; }, py::arg("memo"))
      .def(py::pickle(
          // Pickled as its fields by name, each widened to a float, which rounds back to
          // the same single-precision value.
          [](const Voilier& etat) {
            // Each field's get() widens its value to a double. Unpickling passes the dict to
            // withFields, whose setters round each value back to the field's width.
            py::dict state;
            for (const VoilierField& field : kVoilierFields) state[field.name] = field.get(etat);
            return state;
          },
          [](const py::dict& state) { return withFields(state); }))
      .def(
          "__eq__",
          [](const Voilier& a, py::handle other) -> py::object {
            // Returning NotImplemented for a non-Boat lets Python try the other operand and fall
            // back to identity, instead of raising.
            if (!py::isinstance<Voilier>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(sameBits(a, other.cast<const Voilier&>()));
          },
          "Equal when every field holds the same bits (a NaN equals the same NaN).")
      .def("__repr__", [](Voilier& etat) {
        // Fields are written in table order as name=text, so the repr has the form of a Boat call
        // that names every field.
        std::string text = "Boat(";
        for (const VoilierField& field : kVoilierFields) {
          // "Boat(" is five characters long, so a longer text means a field has already been
          // written and needs a separator.
          if (text.size() > 5) text += ", ";
          text +=
              std::string(field.name) + "=" +
              (field.single ? engine::roundTrip(etat.*field.single) : engine::roundTrip(etat.*field.wide));
        }
        return text + ")";
      });
  // Boats are mutable and compare by value, so they are made unhashable.
  boat.attr("__hash__") = py::none();
}

void bindRandom(py::module_& m) {
  py::module_ random = m.def_submodule("random", kRandomDoc);
  random.def(
      "start",
      [](py::handle skip) {
        // skip ranges from 0 to the largest int64. The sequence is reset first and then moved on,
        // so start(3) makes the next draw give value number 4.
        const auto n = whole(skip, "skip", 0, std::numeric_limits<std::int64_t>::max());
        platform::resetRandom();
        platform::skipRandom(std::uint64_t(n));
      },
      py::arg("skip") = 0,
      "Puts this thread's sequence back to its start and moves it on by `skip` values\n"
      "without drawing them, as korvalen-sim --skip does: the next draw() gives value\n"
      "number skip + 1 of the sequence.");
  random.def(
      "skip",
      [](py::handle count) {
        // The same range check as in start, but the sequence moves on from where it stands instead
        // of from its start.
        platform::skipRandom(std::uint64_t(whole(count, "n", 0, std::numeric_limits<std::int64_t>::max())));
      },
      py::arg("n"), "Moves this thread's sequence on by n values, as n draws would, in O(log n) steps.");
  // draw is bound to platform::nextRandom directly, with no conversion of its own.
  random.def("draw", &platform::nextRandom, "The next value of this thread's sequence, from 0 to 2**31 - 1.");
}

}  // namespace korvalen_python
