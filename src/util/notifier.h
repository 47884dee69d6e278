#pragma once
// Messages for the user go through one small notifier, so every window, batch mode and
// the tests can each supply their own: the windows show message boxes (MessageBoxNotifier
// in console/), batch mode prints, tests record. The owner is the window a box belongs
// to; a notifier without windows ignores it. Main thread only.
#include <QString>

class QWidget;

namespace qu {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Information icon, title "提示".
    virtual void information(QWidget* owner, const QString& text) = 0;
    // An error the program reports (the application's error dialog).
    virtual void error(QWidget* owner, const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool question(QWidget* owner, const QString& text) = 0;
};

} // namespace qu
