#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns the signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) into a Qt
// signal on the thread that created this object, so that the program can clean up in
// an orderly way. While it exists it owns those signals' dispositions; the destructor
// gives back the previous ones. One instance at a time.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isActive() const { return m_notifier != nullptr; }

    // Ends the process by signalNumber with its default action, so that the parent
    // sees the program ended by that signal once it has cleaned up.
    [[noreturn]] static void endBy(int signalNumber);

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace platform
