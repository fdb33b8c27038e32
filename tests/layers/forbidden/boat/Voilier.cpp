// A tree that breaks the layers, for the check to find: a boat that uses the engine.
#include "boat/Voilier.h"
#include "engine/Run.h"
