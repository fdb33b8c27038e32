/*
 * korvalen/pilot.h: the interface of a Korvalen pilot plug-in.
 *
 * A pilot steers the boat in place of the built-in autopilot, in the window
 * (korvalen --pilot FILE[:ARGS]) and in korvalen-sim (korvalen-sim --pilot
 * FILE[:ARGS]), in single runs, scenarios, sweeps and shards alike. It is a shared
 * library that exports one function, korvalen_pilot_describe(), which hands the
 * program a descriptor: the pilot's name, the version of this interface it speaks,
 * and its functions (create, step, destroy, and optionally copy). It is built from C,
 * C++, Rust or anything else that can export a C function. Only plain C types cross
 * the interface. KORVALEN_PILOT_DESCRIBE (below) writes the function and its
 * descriptor in one line.
 *
 * The tick. At every simulation tick (dT = 0.1 s of simulated time) the program
 *   1. fills a korvalen_pilot_state with the boat as it stands before the tick;
 *   2. fills a korvalen_pilot_command with the boat's own autopilot fields and the
 *      last tick's values, and the level 0;
 *   3. calls the descriptor's step(pilot, &state, time, &command);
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
 * towards +y. The wind comes from wind_direction, clockwise from north (+y): with 0 it
 * blows towards -y, and heading pi/2 is head to wind; with D it blows towards
 * -(sin D, cos D), and heading pi/2 - D is head to wind. The boat advances through the
 * water by v (cos theta, sin theta), drifts downwind at derive * V, and is carried by
 * the current (current_x, current_y) over the ground.
 *
 * Rules a pilot keeps:
 *   - Deterministic: the same arguments and the same sequence of states and times
 *     give the same commands. No clock, no random source of its own seeded from
 *     outside, no state shared between instances. Runs then replay bit for bit and a
 *     sweep gives the same table on any number of workers.
 *   - One instance per run: every run (every run of a sweep, every recording's replay,
 *     every reset of the boat in the window) creates its own instance and destroys it
 *     at the end; a copy (for a pilot that gives copy) goes on with a run from where
 *     its original stands. Instances of one plug-in may live at the same time on
 *     different threads; calls on one instance never overlap.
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
 * window, that the library loads, that it exports korvalen_pilot_describe(), and
 * that the descriptor speaks a version the program speaks and names the pilot and
 * its three functions. It refuses the plug-in with one line and exit status 2
 * otherwise, or when the pilot's create refuses the arguments.
 *
 * Versions. The program calls korvalen_pilot_describe() once, with the newest version
 * of this interface it speaks; the pilot answers with a descriptor for the newest
 * version both speak. A pilot built against this header speaks this header's version
 * only, and answers with it: the program refuses it, with one line that says which
 * versions each side speaks, when that version is newer than its own. A program
 * speaks every version before its own too: it still loads, unchanged, the plug-ins
 * built for version 1, which exported korvalen_pilot_interface(),
 * korvalen_pilot_create(), korvalen_pilot_step() and korvalen_pilot_destroy() and
 * used the structures of version 1, and names them by their file's name.
 *
 * Growing. Every structure below starts with its own size, in bytes, and has no
 * implicit padding (gcc -Wpadded is silent on this header): a later version adds a
 * field only at the end of a structure, and never moves, widens or removes one. The
 * side that fills a structure sets its size to what it knows; the side that reads it
 * takes a field only when the size reaches past it (KORVALEN_PILOT_HAS, below). The
 * state a later version gives would, for instance, append after heel:
 *
 *     struct korvalen_pilot_reading depth;  the water's depth as a sounder reads it (m)
 *     struct korvalen_pilot_reading sog;    the speed over the ground from the GPS (m/s)
 *
 * A pilot built for that version reads them when KORVALEN_PILOT_HAS(state, depth) and
 * so on hold, and so runs under a program that fills only the fields of this version;
 * a pilot built for this version never looks past heel, and so runs under a program
 * of that version. The command grows the same way.
 */
#ifndef KORVALEN_PILOT_H
#define KORVALEN_PILOT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The version of this interface. A change to a structure or a function gives a new
 * one; fields are only ever appended. Version 1 had no descriptor.
 */
#define KORVALEN_PILOT_VERSION 2

#if defined(__GNUC__)
#define KORVALEN_PILOT_EXPORT __attribute__((visibility("default")))
#else
#define KORVALEN_PILOT_EXPORT
#endif

/* Levels of a command: which two values of korvalen_pilot_command drive the step. */
#define KORVALEN_PILOT_SETPOINTS 1 /* w1 and w2, through the boat's sail and rudder laws */
#define KORVALEN_PILOT_RATES 2     /* u1 and u2, in place of the laws */

/*
 * Whether the structure at `pointer` holds `field`: its size, first in it, reaches
 * past the field. A field of this version is always there.
 */
#define KORVALEN_PILOT_HAS(pointer, field)                                                         \
  ((size_t)((const char*)&(pointer)->field - (const char*)(pointer)) + sizeof((pointer)->field) <= \
   (size_t)(pointer)->size)

/*
 * One sensor's reading: its value, the time the sensor took it (s, the run's time;
 * for the GPS, the time of the boat it measured, before its lag), and whether it is
 * new this tick. Value and time are NaN before the sensor's first reading.
 */
struct korvalen_pilot_reading {
  double value;    /* the reading, in the state's units */
  double time;     /* when it was taken (s) */
  uint32_t fresh;  /* 1: new this tick; 0: the last one, again */
  uint32_t unused; /* explicit padding: 0, and never given a meaning */
};

/*
 * What the pilot sees: its size, then the boat's fields as they stand before the
 * tick, in the boat's own order and widths, and the step. Read only.
 */
struct korvalen_pilot_state {
  uint32_t size; /* bytes the program filled: sizeof(struct korvalen_pilot_state) of its version */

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
  double derive;     /* leeway: drift downwind at derive * V */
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

  /* The conditions of the step that follows, as they are (no sensor's reading). */
  double wind_direction; /* where the wind comes from, clockwise from north (+y) (rad);
                            0: from the north, blowing towards -y. Shifts included */
  double current_x;      /* the water's velocity towards east (m/s) */
  double current_y;      /* the water's velocity towards north (m/s) */

  /*
   * The sensors' readings of the boat as the tick starts (docs/sensors.md). Under a
   * sensor profile other than ideal (korvalen-sim --sensors PROFILE) these are all
   * the pilot knows of the boat's motion and of the wind: the program then sets x, y,
   * theta, v, omega, phi, dphi, V, fg, fv, wind_direction, current_x and current_y
   * above to NaN (truth is 0), unless the run gives the pilot the truth for analysis
   * (--pilot-sees-truth; truth is 1). The boat's
   * parameters, the rudder and sail angles, the autopilot's fields, the target and the
   * last rates stay, since a team knows its own boat and its task. Without a profile
   * the readings are the truth itself, new at every tick.
   */
  uint32_t sensors; /* 1: a sensor profile is set; 0: none, the readings are the truth */
  uint32_t truth;   /* 1: the motion state and the wind above are the truth; 0: NaN */
  struct korvalen_pilot_reading gps_x;      /* east position (m) */
  struct korvalen_pilot_reading gps_y;      /* north position (m), of the same fix */
  struct korvalen_pilot_reading compass;    /* heading as theta counts it, turns included (rad) */
  struct korvalen_pilot_reading gyro;       /* yaw rate (rad/s) */
  struct korvalen_pilot_reading speed;      /* speed through the water (m/s) */
  struct korvalen_pilot_reading vane_angle; /* apparent wind's angle from the bow, to port + (rad) */
  struct korvalen_pilot_reading vane_speed; /* apparent wind's speed (m/s) */
  struct korvalen_pilot_reading heel;       /* roll angle (rad) */

  /* A later version appends its fields here (see "Growing" above). */
};

/*
 * What the pilot answers. The program fills it before each call: its size, level 0,
 * w1 and w2 with the last tick's setpoints (0 before the first tick), u1, u2, cap, q
 * and capd with the boat's fields. The pilot sets the level and the two values of its
 * level; it may write cap, q and capd, which the boat then holds and the read-outs and
 * the log show. A field the pilot leaves alone keeps the value the program gave it.
 * The pilot writes no field past the size.
 */
struct korvalen_pilot_command {
  uint32_t size;   /* bytes the program filled: sizeof(struct korvalen_pilot_command) of its version */
  int32_t level;   /* KORVALEN_PILOT_SETPOINTS or KORVALEN_PILOT_RATES */
  double w1;       /* sail-angle setpoint (rad) */
  double w2;       /* heading setpoint (rad) */
  double u1;       /* sail-angle rate (rad/s) */
  double u2;       /* rudder-angle rate (rad/s) */
  double cap;      /* heading reference (rad), stored into the boat */
  double q;        /* circuit leg, stored into the boat */
  float capd;      /* leg heading (rad), stored into the boat */
  uint32_t unused; /* explicit padding: 0, and never given a meaning */

  /* A later version appends its fields here. */
};

/*
 * A pilot's functions. `pilot` is what create returned; calls on one instance never
 * overlap.
 *
 * create: a new pilot for one run. `args` is the text after the first ':' of
 *   FILE:ARGS, or "" (never NULL). Returns the instance, or NULL to refuse the
 *   arguments, after writing a one-line reason of at most error_size - 1 bytes, ended
 *   with '\0', into `error`.
 * step: one tick: reads the boat's state and the simulated time at the start of the
 *   tick (s; 0 at the first tick of a run), and fills the command.
 * destroy: ends the instance and frees what it holds.
 * copy: optional (NULL for none): a new instance in the very state of `pilot`, which
 *   then goes on as `pilot` would, each on its own: the program copies a run in the
 *   middle and steps both. Returns NULL when it cannot (out of memory).
 */
typedef void* (*korvalen_pilot_create_function)(const char* args, char* error, size_t error_size);
typedef void (*korvalen_pilot_step_function)(void* pilot, const struct korvalen_pilot_state* state,
                                             double time, struct korvalen_pilot_command* command);
typedef void (*korvalen_pilot_destroy_function)(void* pilot);
typedef void* (*korvalen_pilot_copy_function)(const void* pilot);

/*
 * What a pilot is: its size first, then the version of this interface that the
 * answer speaks (the structures the functions take), the oldest and newest versions
 * the pilot speaks, its name and its functions. It lives as long as the library.
 */
struct korvalen_pilot_descriptor {
  uint32_t size;           /* sizeof(struct korvalen_pilot_descriptor) of the pilot's version */
  uint32_t version;        /* the version of this answer */
  uint32_t oldest_version; /* the oldest version the pilot speaks */
  uint32_t newest_version; /* the newest version the pilot speaks */
  /* The pilot's name in summaries, tables and plots: one line, 1 to 64 bytes, without
     ':' or '/' ("hold-pilot"). */
  const char* name;
  korvalen_pilot_create_function create;
  korvalen_pilot_step_function step;
  korvalen_pilot_destroy_function destroy;
  korvalen_pilot_copy_function copy; /* NULL: the pilot cannot be copied */

  /* A later version appends its fields here. */
};

/*
 * The pilot's descriptor, for a program that speaks the versions of this interface up
 * to `version`: the one for the newest version both speak, or, when the pilot speaks
 * none of them, one for its oldest, which the program then refuses. Never NULL.
 * Define it with KORVALEN_PILOT_DESCRIBE (below) in one source file of the plug-in;
 * other languages write what the macro writes.
 */
KORVALEN_PILOT_EXPORT const struct korvalen_pilot_descriptor* korvalen_pilot_describe(uint32_t version);

/*
 * Defines korvalen_pilot_describe() for a pilot of this header's version, named
 * `name` (a string literal), with its functions; `copy` may be NULL.
 */
#define KORVALEN_PILOT_DESCRIBE(name, create, step, destroy, copy)                                          \
  KORVALEN_PILOT_EXPORT const struct korvalen_pilot_descriptor* korvalen_pilot_describe(uint32_t version) { \
    static const struct korvalen_pilot_descriptor descriptor = {                                            \
        (uint32_t)sizeof(struct korvalen_pilot_descriptor),                                                 \
        KORVALEN_PILOT_VERSION,                                                                             \
        KORVALEN_PILOT_VERSION,                                                                             \
        KORVALEN_PILOT_VERSION,                                                                             \
        name,                                                                                               \
        create,                                                                                             \
        step,                                                                                               \
        destroy,                                                                                            \
        copy};                                                                                              \
    (void)version;                                                                                          \
    return &descriptor;                                                                                     \
  }

#ifdef __cplusplus
}
#endif

#endif /* KORVALEN_PILOT_H */
