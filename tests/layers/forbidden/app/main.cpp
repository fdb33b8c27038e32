// The window that uses the command line.
#include "sim/Options.h"
