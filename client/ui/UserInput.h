#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

// When the viewer last clicked or typed, and in which window. Pages may open windows and hand
// addresses to the desktop only right after such input: a script alone cannot.
class UserInput : public QObject
{
    Q_OBJECT

public:
    // Watches the whole application from the first call on.
    static UserInput *instance();

    // Whether a click or key press from the window system reached `window` (a top-level
    // widget) within the last `milliseconds`.
    bool isRecentIn(const QWidget *window, int milliseconds = recentMs) const;

    static constexpr int recentMs = 1000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UserInput();

    QPointer<QWidget> m_window;
    QElapsedTimer m_since;
};
