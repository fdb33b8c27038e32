/* first-pilot: sails to the target and keeps near it. */
#include <korvalen/pilot.h>
#include <math.h>
#include <stdlib.h>

#define PI 3.14159265358979323846
#define HEAD_TO_WIND (PI / 2) /* the wind comes from +y (rad) */
#define CLOSE_HAULED (PI / 3) /* the closest the boat sails to the wind, 60 degrees (rad) */
#define TACK_MARGIN 5.0       /* how far past the target the boat sails before it tacks (m) */

/* An angle brought into [-pi, pi). */
static double wrap(double angle) { return angle - 2 * PI * floor((angle + PI) / (2 * PI)); }

/* The tack the boat beats on: +1 to the west (-x), -1 to the east (+x). */
struct first_pilot {
  int tack;
};

static void* create(const char* args, char* error, size_t error_size) {
  struct first_pilot* pilot = malloc(sizeof *pilot);
  (void)args, (void)error, (void)error_size;
  if (pilot) pilot->tack = -1;
  return pilot;
}

static void step(void* instance, const struct korvalen_pilot_state* state, double time,
                 struct korvalen_pilot_command* command) {
  struct first_pilot* pilot = instance;
  double dx = state->xd - state->x, dy = state->yd - state->y;
  double heading = atan2(dy, dx); /* straight for the target */
  (void)time;

  /* Closer to the wind the sail drives the boat poorly, and head to wind not at all:
     beat instead, on the tack towards the target's side, and tack once the target
     lies more than TACK_MARGIN to the other side. */
  if (fabs(wrap(heading - HEAD_TO_WIND)) < CLOSE_HAULED) {
    if (dx > TACK_MARGIN) pilot->tack = -1;
    if (dx < -TACK_MARGIN) pilot->tack = 1;
    heading = HEAD_TO_WIND + pilot->tack * CLOSE_HAULED;
  }

  command->level = KORVALEN_PILOT_SETPOINTS;
  /* The heading setpoint, the shorter way round from the boat's own heading. */
  command->w2 = state->theta + wrap(heading - state->theta);
  /* The sail at minus half the angle between the heading and the wind, as the
     built-in autopilot sets it. */
  command->w1 = -wrap(heading - HEAD_TO_WIND) / 2;
}

static void destroy(void* pilot) { free(pilot); }

/* What the program loads: the pilot's name and its functions (no copy function). */
KORVALEN_PILOT_DESCRIBE("first-pilot", create, step, destroy, NULL)
