#pragma once
// The tests' door into the home screen's private steps, under their names without the underscore.

#include "ui/home.h"

namespace zendari {

class HomeScreenTestPeer {
public:
    explicit HomeScreenTestPeer(HomeScreen* screen) : _screen(*screen) {}

    QList<AccountPtr> visible() const { return _screen._visible(); }
    QCoro::Task<> shift(AccountPtr account, int step) { return _screen._shift(std::move(account), step); }
    QCoro::Task<> nextHotp(AccountPtr account) { return _screen._nextHotp(std::move(account)); }
    QCoro::Task<> remove(AccountPtr account) { return _screen._delete(std::move(account)); }
    void showMenu(int visibleIndex, const QPoint& globalPos) { _screen._showMenu(visibleIndex, globalPos); }
    void runMenuEntry(int visibleIndex, const QString& entry) { _screen._runMenuEntry(visibleIndex, entry); }

private:
    HomeScreen& _screen;
};

} // namespace zendari
