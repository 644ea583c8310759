// Migration links. The first byte picks the form of the rest: 0 means the whole link text; anything else
// means the protobuf payload, which the target wraps into a link itself so that the fuzzer spends its
// effort on the wire format rather than on base64 and percent escapes.

#include "core/format_error.h"
#include "core/google_migration.h"
#include "fuzz_support.h"

#include <QUrl>

using namespace zendari;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    QString link;
    if (data[0] == 0) {
        link = fuzz::text(data + 1, size - 1);
    } else {
        const QByteArray payload = fuzz::bytes(data + 1, size - 1).toBase64();
        link = QStringLiteral("otpauth-migration://offline?data=") +
               QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(payload)));
    }

    QList<AccountPtr> accounts;
    try {
        accounts = parseGoogleMigration(link);
    } catch (const FormatError&) {
        return 0;
    }
    if (accounts.isEmpty())
        fuzz::broken("a link that reads holds at least one account");
    for (const AccountPtr& a : accounts) {
        if (a->secret.isEmpty())
            fuzz::broken("every account has a secret");
        try {
            (void)a->codeAt(fromUnixSeconds(1700000000));
        } catch (const FormatError&) {
            fuzz::broken("a migrated account makes a code");
        }
    }
    return 0;
}
