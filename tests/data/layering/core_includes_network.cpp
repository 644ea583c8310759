// A core file that uses the network: the layer check refuses it.
#include <QtNetwork/QTcpSocket>
