#pragma once
// The one way a flow started from an event (a click, a key, a drop, a timer) is run. A dropped coroutine
// task loses its exception, so nothing started from an event is ever dropped: it is handed to runFlow,
// which awaits it to the end and tells the user when it failed.

#include <QString>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zendari {

// Runs `task` to its end. A UserFacingError (vault, backup and format errors among them) is shown
// unchanged as a snack message over `overlayHost` (the window's root, where dialogs and snack messages are
// drawn); anything else as genericFlowError(). `afterwards` runs last whatever happened, while
// `overlayHost` still exists, so the screen can show what the vault really holds now.
void runFlow(QWidget* overlayHost, QCoro::Task<> task, std::function<void()> afterwards = {});

// How many flows handed to runFlow have not ended yet. Tests wait for none before checking that something
// did not happen.
int runningFlows();

// The sentence shown when a flow fails for a reason that has no message of its own.
QString genericFlowError();
// What the user is told about a failed flow: a UserFacingError's own message, a sentence for secure storage
// or the accounts folder failing, else genericFlowError(). Never the error's internal text.
QString describeFlowError(std::exception_ptr error);
// What the notice of changes that couldn't be saved says, for the error of the save that failed. The
// accounts are on screen meanwhile: it never tells the user to restore a backup.
QString unsavedChangesMessage(std::exception_ptr error);

} // namespace zendari
