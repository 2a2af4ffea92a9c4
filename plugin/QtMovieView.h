#pragma once

#include "player.h"

#include <QGLWidget>

#include <memory>

class PictureDrawer;
class PlaybackStats;
class ShaderDrawer;

// The video surface: shows a picture of the attached player each time the library says one is
// due (showNextPicture), letterboxed or pillarboxed to the widget. How it reaches the screen is
// the job of a drawer, chosen from the renderer on the first picture:
// - ShaderDrawer: textures and a small YUV shader, the way of a graphics card;
// - SharedImageDrawer: when OpenGL runs on the CPU (llvmpipe and other software renderers) on
//   an X server with shared memory, the picture is scaled on the CPU straight into an X image;
// - BlitDrawer: software OpenGL without shared X images, the picture scaled on the CPU and
//   copied in by a framebuffer blit.
// A picture the chosen drawer cannot take goes the shader's way.
// TELORA_VIDEO_PATH=shader, =xshm or =scaler (the blit) overrides the choice.
class QtMovieView : public QGLWidget
{
    Q_OBJECT

public:
    explicit QtMovieView(QWidget *parent);
    ~QtMovieView() override;

    // Attaches a player or detaches with null; either way the next picture counts as a first
    // picture again. Attaching also looks once for a picture that is already due.
    void setPlayer(playerHandle player);

    // Frames larger than this on either side are dropped rather than uploaded.
    static constexpr int maximumFrameExtent = 8192;

public slots:
    // Fetches the due picture of the attached player, if any, and draws it.
    void showNextPicture();

signals:
    void didChangeVideoSize(int width, int height);
    void didReceiveFirstFrame();
    void didDoubleClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void drawNow();
    bool makeContextCurrent();
    void prepareDrawers();
    std::unique_ptr<PictureDrawer> chooseDrawer();
    void takePicture(const PlayerPictureLayout &picture);
    QSize surfaceSize() const;
    QRect pictureRect(int videoWidth, int videoHeight, float pixelAspect) const;
    void countShownPicture();

    playerHandle m_player = nullptr;
    int m_videoWidth = -1;
    int m_videoHeight = -1;
    float m_pixelAspect = 1.0f;
    bool m_firstFrameSeen = false;
    bool m_drawersReady = false;
    std::unique_ptr<ShaderDrawer> m_shader;
    std::unique_ptr<PictureDrawer> m_chosen; // null when the shader is the choice
    PictureDrawer *m_drawnBy = nullptr;      // the drawer of the last picture taken
    // Benchmarks only (null unless asked for): counts the pictures that reach the screen.
    PlaybackStats *const m_stats;
    bool m_framePending = false;
};
