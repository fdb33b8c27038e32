#pragma once

#include <cstddef>
#include <type_traits>

#include "boat/Voilier.h"

namespace korvalen_python {

/// A field of the boat as the module shows it: its name, its width and where it lies
/// in the record.
struct BoatField {
  const char* name;
  bool single;         ///< float (32 bits); otherwise double (64 bits)
  std::size_t offset;  ///< From the start of a Voilier (bytes)
};

#define KORVALEN_BOAT_FIELD(name) \
  BoatField { #name, std::is_same_v<decltype(Voilier::name), float>, offsetof(Voilier, name) }

/// Every field of the boat, in declaration order.
inline constexpr BoatField kBoatFields[] = {
    KORVALEN_BOAT_FIELD(x),          KORVALEN_BOAT_FIELD(y),      KORVALEN_BOAT_FIELD(theta),
    KORVALEN_BOAT_FIELD(v),          KORVALEN_BOAT_FIELD(omega),  KORVALEN_BOAT_FIELD(deltav),
    KORVALEN_BOAT_FIELD(deltag),     KORVALEN_BOAT_FIELD(phi),    KORVALEN_BOAT_FIELD(dphi),
    KORVALEN_BOAT_FIELD(derive),     KORVALEN_BOAT_FIELD(Jz),     KORVALEN_BOAT_FIELD(rg),
    KORVALEN_BOAT_FIELD(rv),         KORVALEN_BOAT_FIELD(alphag), KORVALEN_BOAT_FIELD(alphav),
    KORVALEN_BOAT_FIELD(alphaf),     KORVALEN_BOAT_FIELD(alphatheta), KORVALEN_BOAT_FIELD(lm),
    KORVALEN_BOAT_FIELD(V),          KORVALEN_BOAT_FIELD(m),      KORVALEN_BOAT_FIELD(hv),
    KORVALEN_BOAT_FIELD(alphaphi),   KORVALEN_BOAT_FIELD(Jx),     KORVALEN_BOAT_FIELD(hp),
    KORVALEN_BOAT_FIELD(kphi),       KORVALEN_BOAT_FIELD(cap),    KORVALEN_BOAT_FIELD(q),
    KORVALEN_BOAT_FIELD(xd),         KORVALEN_BOAT_FIELD(yd),     KORVALEN_BOAT_FIELD(fg),
    KORVALEN_BOAT_FIELD(fv),         KORVALEN_BOAT_FIELD(u1),     KORVALEN_BOAT_FIELD(u2),
    KORVALEN_BOAT_FIELD(capd),
};

#undef KORVALEN_BOAT_FIELD

}  // namespace korvalen_python
