/*
 * Animates a widget's geometry. A QTimeLine owned by the object emits curve values over `duration`
 * ms, and each value becomes a rectangle between the start and end rectangles that is applied to
 * the widget.
 */
#include "WindowResizeAnimation.h"

#include <QTimeLine>
#include <QWidget>

WindowResizeAnimation::WindowResizeAnimation(QWidget *widget, int duration, QRect from, QRect to)
    : widget(widget), m_timeLine(new QTimeLine(duration)), startRect(from), endRect(to)
{
}

WindowResizeAnimation::~WindowResizeAnimation()
{
    m_timeLine->stop();
    delete m_timeLine;
}

QRect WindowResizeAnimation::stepRect(const QRect &from, const QRect &to, qreal value)
{
    const int width = int(from.width() + value * (to.width() - from.width()));
    const int height = int(from.height() + value * (to.height() - from.height()));
    // Offsets are taken from the start corner and truncated. For example, left 10 to 15 at 0.5
    // gives dx int(2.5) = 2, so the left edge is 12.
    const int dx = int((from.left() + value * (to.left() - from.left())) - from.left());
    const int dy = int((from.top() + value * (to.top() - from.top())) - from.top());
    return QRect(from.left() + dx, from.top() + dy, width, height);
}

void WindowResizeAnimation::windowAnimationValueChanged(qreal value)
{
    // The widget is held by QPointer, so once it is destroyed the remaining frames do nothing.
    if (widget)
        widget->setGeometry(stepRect(startRect, endRect, value));
}

void WindowResizeAnimation::start()
{
    // UniqueConnection lets start be called again without applying each frame twice.
    connect(m_timeLine, &QTimeLine::valueChanged, this,
            &WindowResizeAnimation::windowAnimationValueChanged, Qt::UniqueConnection);
    m_timeLine->start();
}

void WindowResizeAnimation::stop()
{
    m_timeLine->stop();
}
