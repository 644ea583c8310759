#pragma once
// What assistive tools are told about our own drawn widgets where Qt's defaults say the wrong thing: a
// theme tile is a button marked selected (not checked) when it is the current choice, a settings row that
// does nothing is text rather than a button, the lock switch's toggle asks as a click does, and the signature
// is one picture. The home screen's cards are a list of items, one per account, with the actions of a card:
// copy its code, open its menu and, for a counter-based account, the next code.

// Installs the interfaces once per process; every widget that needs one calls it from its constructor.

namespace zendari {

void installAccessibleInterfaces();

} // namespace zendari
