// A core file that uses widgets: the layer check refuses it.
#include <QString>
#include <QWidget>
