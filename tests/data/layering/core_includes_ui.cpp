// A core file that reaches up into the screens: the layer check refuses it.
#include "core/account.h"
#include "ui/home.h"
