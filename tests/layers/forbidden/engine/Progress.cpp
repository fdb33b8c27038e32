// An engine that uses Qt and asks whether its output is a terminal.
#include <QString>
#include <unistd.h>

// isatty in a comment is no breach.
bool shown() { return isatty(2) == 1; }
