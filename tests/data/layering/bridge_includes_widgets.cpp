// A bridge file that uses widgets: the layer check refuses it.
#  include <qwidget.h>
