// Asks the polkit plug-in whether the user can be verified and prints the answer ("available" or
// "unavailable"). With --wait it first prints its process id and waits for a line on its input, so that a
// test can set polkit up for this very process before the question is asked. Like the program, it makes
// itself undumpable first.

#include "../engine/src/qt_engine.h"
#include "local_auth/plugin.h"
#include "zendari/channels.h"
#include "zendari/crash_dumps.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    // As the program is: polkit must know a process that can't be dumped or traced.
    zendari::keepSecretsOutOfCrashDumps();
    QCoreApplication app(argc, argv);
    zengine::QtMessenger messenger;
    registerLocalAuthPlugin({"LocalAuthPlugin", &messenger});
    auto ask = [&] {
        messenger.invokeMethod(zendari::channels::localAuth::name, {"isAvailable", {}},
                               [](zengine::MethodResult r) {
                                   const bool yes = r.kind == zengine::MethodResult::Kind::success &&
                                                    r.value == zengine::Value(true);
                                   std::printf("%s\n", yes ? "available" : "unavailable");
                                   std::fflush(stdout);
                                   QCoreApplication::exit(0);
                               });
    };
    if (app.arguments().contains(QStringLiteral("--wait"))) {
        std::printf("%lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
        std::fflush(stdout);
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, [&, input] {
            input->setEnabled(false);
            char line[16];
            (void)!::read(STDIN_FILENO, line, sizeof line);
            ask();
        });
    } else {
        QTimer::singleShot(0, ask);
    }
    QTimer::singleShot(20000, [] { QCoreApplication::exit(2); });
    return app.exec();
}
