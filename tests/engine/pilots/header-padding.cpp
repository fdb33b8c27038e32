// Compiled with -Wpadded -Werror: the pilots' header, as C++ sees it, has no padding
// the compiler adds of its own.
#include <cstddef>

#include "korvalen/pilot.h"

std::size_t korvalenPilotStructureBytes() {
  return sizeof(korvalen_pilot_state) + sizeof(korvalen_pilot_command) + sizeof(korvalen_pilot_descriptor);
}
