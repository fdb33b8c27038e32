/*
 * korvalen/pilot.h: the interface of a Korvalen pilot plug-in.
 *
 * A pilot steers the boat in place of the built-in autopilot, in the window
 * (korvalen --pilot FILE[:ARGS]) and in korvalen-sim (korvalen-sim --pilot
 * FILE[:ARGS]), in single runs, scenarios, sweeps and shards alike. It is a shared
 * library that exports the four functions declared below, built from C, C++, Rust or
 * anything else that can export C functions. Only plain C types cross the interface.
 *
 * The tick. At every simulation tick (dT = 0.1 s of simulated time) the program
 *   1. fills a korvalen_pilot_state with the boat as it stands before the tick;
 *   2. fills a korvalen_pilot_command with the boat's own autopilot fields and the
 *      last tick's values, and the level 0;
 *   3. calls korvalen_pilot_step(pilot, &state, time, &command);
 *   4. stores the command's cap, q and capd into the boat, and takes one dynamics
 *      step with the command's level:
 *      - KORVALEN_PILOT_SETPOINTS: w1 and w2, each rounded to single precision, are the
 *        sail-angle and heading setpoints; the boat's sail and rudder laws turn them
 *        into the rates u1 and u2, exactly as for the built-in autopilot;
 *      - KORVALEN_PILOT_RATES: u1 and u2 are the sail-angle and rudder-angle rates,
 *        used in place of the laws; the rudder still stops at +-0.62831855 rad. w1 and
 *        w2 are then only shown (the read-outs, the log's w1 and w2 columns).
 *   A level other than these two is an error, and the boat is left as it was:
 *   korvalen-sim stops with it (status 1); the window shows it in an error box.
 *
 * Frame and units: x east, y north (m); angles in radians, the heading theta from +x
 * towards +y; the wind blows towards -y, so heading pi/2 is head to wind. The boat
 * advances by v (cos theta, sin theta) and drifts towards -y at derive * V.
 *
 * Rules a pilot keeps:
 *   - Deterministic: the same arguments and the same sequence of states and times
 *     give the same commands. No clock, no random source of its own seeded from
 *     outside, no state shared between instances. Runs then replay bit for bit and a
 *     sweep gives the same table on any number of workers.
 *   - One instance per run: every run (every run of a sweep, every recording's replay,
 *     every reset of the boat in the window) creates its own instance and destroys it
 *     at the end. Instances of one plug-in may live at the same time on different
 *     threads; calls on one instance never overlap.
 *   - Non-finite values are allowed: a NaN or an infinity in a command flows through
 *     the boat's arithmetic as the model lets it, and korvalen-sim reports the first
 *     tick with a value that is not finite, as for any run.
 *   - A pilot runs in the program's own process. A pilot that crashes takes the
 *     process with it: korvalen-sim writes its output files whole or not at all, so
 *     a crash leaves no half-written file, but the run's results are lost. The program
 *     says which pilot crashed, in which function and at which tick, and ends with
 *     the signal. A pilot that takes long slows the run; a sweep's progress bar shows
 *     it and Ctrl-C stops it.
 *
 * Loading: FILE is a path, or the name alone of a pilot that the package installs
 * ("hold-pilot"). The program reads the file once, hashes its bytes and loads the
 * library from a private copy of them: the code that runs is the code the SHA-256
 * names, whatever happens to the file afterwards. It checks, before any run or any
 * window, that the library loads, that it exports the four functions, and that
 * korvalen_pilot_interface() gives this header's version and structure sizes. It
 * refuses the plug-in with one line and exit status 2 otherwise, or when
 * korvalen_pilot_create() refuses the arguments.
 */
#ifndef KORVALEN_PILOT_H
#define KORVALEN_PILOT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface. A change to a structure or a function gives a new one. */
#define KORVALEN_PILOT_VERSION 1

#if defined(__GNUC__)
#define KORVALEN_PILOT_EXPORT __attribute__((visibility("default")))
#else
#define KORVALEN_PILOT_EXPORT
#endif

/* Levels of a command: which two values of korvalen_pilot_command drive the step. */
#define KORVALEN_PILOT_SETPOINTS 1 /* w1 and w2, through the boat's sail and rudder laws */
#define KORVALEN_PILOT_RATES 2     /* u1 and u2, in place of the laws */

/*
 * What the pilot sees: the boat's fields as they stand before the tick, in the boat's
 * own order and widths, and the step. Read only.
 */
struct korvalen_pilot_state {
  /* Motion state. */
  float x;      /* east position (m) */
  float y;      /* north position (m) */
  float theta;  /* heading, from +x towards +y (rad) */
  float v;      /* forward speed along the heading (m/s) */
  float omega;  /* yaw rate (rad/s) */
  float deltav; /* sail (boom) angle relative to the hull (rad) */
  float deltag; /* rudder angle, within +-0.62831855 (rad) */
  float phi;    /* roll angle (rad) */
  float dphi;   /* roll rate (rad/s) */

  /* Physical parameters. */
  double derive;     /* leeway: drift towards -y at derive * V */
  double Jz;         /* yaw inertia (kg m^2) */
  double rg;         /* lever arm of the rudder force (m) */
  double rv;         /* distance from the mast to the sail's centre of effort (m) */
  double alphag;     /* rudder lift coefficient (N s/m) */
  double alphav;     /* sail lift coefficient (N s/m) */
  double alphaf;     /* forward drag coefficient (N s/m) */
  double alphatheta; /* yaw damping coefficient (N m s) */
  double lm;         /* distance from the centre of gravity to the mast (m) */
  double V;          /* wind speed (m/s); the step first moves it by a gust of +-0.5 */
  double m;          /* mass (kg) */
  double hv;         /* heeling lever of the sail force (m) */
  double alphaphi;   /* roll damping coefficient (N m s) */
  double Jx;         /* roll inertia (kg m^2) */
  double hp;         /* lever factor of the righting moment (m) */
  double kphi;       /* righting stiffness (N) */

  /* Autopilot fields of the boat, and the target point. */
  double cap; /* heading reference (rad) */
  double q;   /* circuit leg: 1 to 4 for the built-in autopilot */
  double xd;  /* target point, x (m) */
  double yd;  /* target point, y (m) */

  /* Forces and commands of the last step (0 before the first). */
  double fg; /* rudder force (N) */
  double fv; /* sail force (N) */
  double u1; /* sail-angle rate (rad/s) */
  double u2; /* rudder-angle rate (rad/s) */

  float capd; /* heading of the current circuit leg (rad) */

  /* The step that follows: its length (s), 0.1. */
  float dT;
};

/*
 * What the pilot answers. The program fills it before each call: level 0, w1 and w2
 * with the last tick's setpoints (0 before the first tick), u1, u2, cap, q and capd with
 * the boat's fields. The pilot sets the level and the two values of its level; it may
 * write cap, q and capd, which the boat then holds and the read-outs and the log show.
 * A field the pilot leaves alone keeps the value the program gave it.
 */
struct korvalen_pilot_command {
  int32_t level; /* KORVALEN_PILOT_SETPOINTS or KORVALEN_PILOT_RATES */
  double w1;     /* sail-angle setpoint (rad) */
  double w2;     /* heading setpoint (rad) */
  double u1;     /* sail-angle rate (rad/s) */
  double u2;     /* rudder-angle rate (rad/s) */
  double cap;    /* heading reference (rad), stored into the boat */
  double q;      /* circuit leg, stored into the boat */
  float capd;    /* leg heading (rad), stored into the boat */
};

/*
 * The interface the plug-in was built with. Define it with KORVALEN_PILOT_INTERFACE
 * (below) in one source file of the plug-in; other languages write what the macro
 * writes. Its form stays the same in every version of this interface.
 */
KORVALEN_PILOT_EXPORT void korvalen_pilot_interface(uint32_t* version, uint32_t* state_size,
                                                    uint32_t* command_size);

/*
 * A new pilot for one run. `args` is the text after the first ':' of FILE:ARGS, or ""
 * (never NULL). Returns the instance, or NULL to refuse the arguments, after writing a
 * one-line reason of at most error_size - 1 bytes, ended with '\0', into `error`.
 */
KORVALEN_PILOT_EXPORT void* korvalen_pilot_create(const char* args, char* error, size_t error_size);

/*
 * One tick: reads the boat's state and the simulated time at the start of the tick
 * (s; 0 at the first tick of a run), and fills the command.
 */
KORVALEN_PILOT_EXPORT void korvalen_pilot_step(void* pilot, const struct korvalen_pilot_state* state,
                                               double time, struct korvalen_pilot_command* command);

/* Ends the instance and frees what it holds. */
KORVALEN_PILOT_EXPORT void korvalen_pilot_destroy(void* pilot);

/* Defines korvalen_pilot_interface() with this header's version and sizes. */
#define KORVALEN_PILOT_INTERFACE                                                                  \
  KORVALEN_PILOT_EXPORT void korvalen_pilot_interface(uint32_t* version, uint32_t* state_size,    \
                                                      uint32_t* command_size) {                   \
    *version = KORVALEN_PILOT_VERSION;                                                            \
    *state_size = (uint32_t)sizeof(struct korvalen_pilot_state);                                  \
    *command_size = (uint32_t)sizeof(struct korvalen_pilot_command);                              \
  }

#ifdef __cplusplus
}
#endif

#endif /* KORVALEN_PILOT_H */
