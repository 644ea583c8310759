// A host source that breaks the rule: the layering check must reject it.
#include <windows.h>
#include <QWidget>
