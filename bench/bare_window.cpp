// The floor for the start-up benchmark: a bare Qt Widgets window of the same size, rendered once and then
// shown, reporting its first frame the same way the program does.

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(480, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Hello"), &window));
    QTimer::singleShot(0, &window, [&] {
        (void)window.grab();
        window.show();
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
    });
    return app.exec();
}
