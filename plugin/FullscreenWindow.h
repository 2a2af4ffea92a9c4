#pragma once

#include <QWidget>

class QScreen;

// The borderless black window that shows the picture over a whole screen. The video view moves
// into it and back: its OpenGL context stays, so the picture goes on without a pause. Escape
// asks to leave.
class FullscreenWindow : public QWidget
{
    Q_OBJECT

public:
    explicit FullscreenWindow(QScreen *screen);

    // Takes `view` (as its child) and shows it over the screen.
    void show(QWidget *view);

signals:
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_view = nullptr;
};
