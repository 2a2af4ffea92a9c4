#pragma once

#include <QObject>
#include <QPointer>

class PlaybackTracker;

// The keyboard's media keys pressed in any of the program's windows (the page, the picture,
// secondary windows) steer the current plug-in instance as the desktop's media controls do:
// play (the play/pause key of most keyboards) and play/pause toggle, pause pauses, stop stops,
// next and previous zap when the page can. While no page holds an instance the keys pass on.
class MediaKeys : public QObject
{
    Q_OBJECT

public:
    // Watches every window of the application; owned by `parent`.
    MediaKeys(PlaybackTracker *tracker, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<PlaybackTracker> m_tracker;
};
