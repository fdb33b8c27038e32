/* Compiled with -Wpadded -Werror: the pilots' header, with every structure in use,
   has no padding the compiler adds of its own. */
#include "korvalen/pilot.h"

size_t korvalen_pilot_structure_bytes(void);
size_t korvalen_pilot_structure_bytes(void) {
  return sizeof(struct korvalen_pilot_state) + sizeof(struct korvalen_pilot_command) +
         sizeof(struct korvalen_pilot_descriptor);
}
