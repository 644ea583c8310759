#include "url_query.h"

#include <QUrl>

namespace zendari {

QString formDecode(QStringView encoded) {
    QByteArray bytes = encoded.toUtf8();
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

QHash<QString, QString> formQueryParameters(const QUrl& url) {
    QHash<QString, QString> params;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return params;
    for (QStringView pair : QStringView(query).split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        // A name without "=" has the empty value; a later occurrence replaces an earlier one.
        if (eq < 0)
            params.insert(formDecode(pair), QString());
        else
            params.insert(formDecode(pair.left(eq)), formDecode(pair.mid(eq + 1)));
    }
    return params;
}

} // namespace zendari
