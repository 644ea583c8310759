// A bridge file that reaches up into the screens: the layer check refuses it.
#include "ui/gate.h"
