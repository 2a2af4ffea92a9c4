#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QTimeLine;
class QWidget;

// Moves and resizes a top-level window smoothly from one client rectangle to another.
class WindowResizeAnimation : public QObject
{
    Q_OBJECT

public:
    WindowResizeAnimation(QWidget *widget, int duration, QRect from, QRect to);
    ~WindowResizeAnimation() override;

    // The rectangle for the curve value `value` (0 at the start, 1 at the end). Offsets
    // and sizes are truncated toward zero, so the end is reached only at 1.
    static QRect stepRect(const QRect &from, const QRect &to, qreal value);

    QTimeLine *timeLine() const { return m_timeLine; }

public slots:
    void windowAnimationValueChanged(qreal value);
    void start();
    void stop();

private:
    QPointer<QWidget> widget;
    QTimeLine *m_timeLine;
    QRect startRect;
    QRect endRect;
};
