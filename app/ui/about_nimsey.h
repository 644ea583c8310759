#pragma once
// A page with a note from the person who makes the program, the signature, a way to support the work, and
// the credits. It has no state and changes nothing.

#include <QString>
#include <QWidget>
#include <functional>

namespace zendari {

class AboutNimseyScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        // Takes the page off again (the back arrow).
        std::function<void()> close;
        // Opens a web address in the default browser; what comes of it is not our concern.
        std::function<void(const QString& url)> openUrl;
    };

    explicit AboutNimseyScreen(Services services, QWidget* parent = nullptr);

    static QString supportAddress();

private:
    Services _s;
};

} // namespace zendari
