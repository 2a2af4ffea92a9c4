#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// The arithmetic of a page-driven window resize: the wanted view size becomes a client
// rectangle for the top-level window, clamped to its minimum and to the work area,
// anchored at a named point, kept inside the work area and against bound edges.
class ResizeGeometry
{
public:
    struct Window
    {
        QRect client;   // geometry() of the top-level window
        QRect frame;    // frameGeometry() of the top-level window
        QSize viewSize; // size of the view inside it
        QSize minimum;  // minimumSize() of the top-level window
    };

    struct Bindings
    {
        bool left = false;
        bool right = false;
        bool top = false;
        bool bottom = false;
    };

    // Smallest client area a page can ask for.
    static constexpr int minimumWidth = 50;
    static constexpr int minimumHeight = 25;

    // The client rectangle the window should get when its view is to become
    // width x height, keeping the point named by `anchor` fixed.
    static QRect target(const Window &window, int width, int height, const QString &anchor,
                        const QRect &workArea, const Bindings &bindings);
};
