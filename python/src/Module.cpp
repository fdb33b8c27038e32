// The extension module korvalen._korvalen; the package korvalen re-exports it.
#include "engine/RunSettings.h"
#include "python/src/Bindings.h"
#include "python/src/Numbers.h"
#include "python/src/Settings.h"

PYBIND11_MODULE(_korvalen, m) {
  using namespace korvalen_python;
  m.doc() =
      "The Korvalen sailing boat in C++: the boat, its random sequence, whole runs, fleets and the "
      "environment's core.";
  m.attr("__version__") = KORVALEN_VERSION;
  // Comes before DT: float32Scalar makes its numpy.float32 through NumPy's C interface, which
  // initNumbers imports; a failed import raises here as the Python error already set.
  initNumbers();
  // DT is handed out in single precision, as a numpy.float32, like the module's other
  // single-precision values.
  m.attr("DT") = float32Scalar(engine::dT);
  defineInputs(m);
  bindBoat(m);
  bindRandom(m);
  bindFleet(m);
  bindStationKeeping(m);
  bindRun(m);
}
