#pragma once

#include "player.h"

#include <QGLWidget>

class PlaybackStats;
class QTimer;

// The video surface: polls the player library every 10 ms while a player is attached, uploads
// each new frame as one power-of-two texture and draws it as one quad, letterboxed or
// pillarboxed to the widget (OpenGL 1.1, immediate mode).
class QtMovieView : public QGLWidget
{
    Q_OBJECT

public:
    explicit QtMovieView(QWidget *parent);
    ~QtMovieView() override;

    // Attaches a player (polling starts) or detaches with null (polling stops); either way the
    // next frame counts as a first frame again.
    void setPlayer(playerHandle player);

    // Frames larger than this on either side are dropped rather than uploaded.
    static constexpr int maximumFrameExtent = 8192;

signals:
    void didChangeVideoSize(int width, int height);
    void didReceiveFirstFrame();
    void didDoubleClick();

protected slots:
    void timerTick();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void uploadFrame(videoFrame frame);

    playerHandle m_player = nullptr;
    QTimer *m_timer;
    int m_videoWidth = -1;
    int m_videoHeight = -1;
    int m_textureWidth = 1;
    int m_textureHeight = 1;
    float m_pixelAspect = 1.0f;
    bool m_firstFrameSeen = false;
    // Benchmarks only (null unless asked for): counts the uploaded pictures that get drawn.
    PlaybackStats *const m_stats;
    bool m_framePending = false;
};
