// A core file that reaches up into the bridge: the layer check refuses it.
#include "bridge/server.h"
