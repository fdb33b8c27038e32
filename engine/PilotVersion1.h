#pragma once

// The structures and functions of version 1 of the pilot interface, as plug-ins built
// before the descriptor see them: the program still loads those plug-ins unchanged,
// and hands them the boat in exactly these layouts. Never change a byte of them.

#include <cstddef>
#include <cstdint>

namespace engine::pilotv1 {

/// The state of version 1: the boat's fields, in its own order, widths and offsets.
struct State {
  float x, y, theta, v, omega, deltav, deltag, phi, dphi;
  double derive, Jz, rg, rv, alphag, alphav, alphaf, alphatheta, lm, V, m, hv, alphaphi, Jx, hp, kphi;
  double cap, q, xd, yd;
  double fg, fv, u1, u2;
  float capd;
  float dT;
};

/// The command of version 1: the level first, with padding after it and at the end.
struct Command {
  std::int32_t level;
  double w1, w2, u1, u2, cap, q;
  float capd;
};

static_assert(sizeof(State) == 240 && offsetof(State, derive) == 40 && offsetof(State, capd) == 232);
static_assert(sizeof(Command) == 64 && offsetof(Command, w1) == 8 && offsetof(Command, capd) == 56);

using InterfaceFunction = void (*)(std::uint32_t* version, std::uint32_t* stateSize,
                                   std::uint32_t* commandSize);
using StepFunction = void (*)(void* pilot, const State* state, double time, Command* command);

}  // namespace engine::pilotv1
