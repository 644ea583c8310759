#pragma once
// Linux: secure-storage requests served by the helper program (helper_main.cpp), one short-lived process per
// request, so that the Secret Service libraries never load into the long-running program. Each request is
// answered once, whichever way its helper ends, and a helper that takes too long is killed and answered
// with an error, so a stuck keyring can't hold the program's start for ever.

#include "zendari/engine.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>

struct SecureStorageHelperOptions {
    QString program;
    QStringList arguments;
    // How long a helper may take to answer. A locked keyring, once the helper says it is asking the user,
    // gets `promptTimeout` from then on: typing a password takes a while, and the user can see the prompt
    // and cancel it.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds promptTimeout{std::chrono::minutes(10)};
};

class SecureStorageHelper : public QObject {
public:
    explicit SecureStorageHelper(SecureStorageHelperOptions options);
    // Helpers still running are killed and their requests answered with an error.
    ~SecureStorageHelper() override;

    // The channel's handler: "read", "write" and "remove" as the plug-in serves them (plugin.h).
    void serve(const zengine::MethodCall& call, zengine::Reply reply);

private:
    SecureStorageHelperOptions _options;
};
