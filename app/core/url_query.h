#pragma once
// Query parameters the way HTML forms encode them: "+" is a space, percent escapes are UTF-8, and a name
// given twice keeps its last value. (QUrlQuery leaves "+" alone, which links from the wild don't.)

#include <QHash>
#include <QString>

class QUrl;

namespace zendari {

QHash<QString, QString> formQueryParameters(const QUrl& url);

// One form-encoded component decoded.
QString formDecode(QStringView encoded);

} // namespace zendari
