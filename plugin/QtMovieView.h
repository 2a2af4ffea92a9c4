#pragma once

#include "PictureScaler.h"
#include "player.h"

#include <QGLWidget>
#include <QOpenGLFunctions>

#include <memory>

class PlaybackStats;
class QOpenGLExtraFunctions;
class QOpenGLShaderProgram;

// The video surface: shows a picture of the attached player each time the library says one is
// due (showNextPicture), letterboxed or pillarboxed to the widget. Two ways to draw it:
// - shader: the picture is uploaded from the library's memory into textures created once per
//   picture size and drawn as one quad; planar YUV becomes colours in a small fragment shader.
//   This is the way of a graphics card.
// - scaler: the picture is converted and scaled to its place on the CPU in one pass
//   (PictureScaler), then copied into the window by a framebuffer blit that Mesa does as a
//   plain copy. This is the way when OpenGL itself runs on the CPU (llvmpipe and other
//   software renderers), where every pixel the quad draws costs more than the scaler.
// TELORA_VIDEO_PATH=shader or =scaler overrides the choice made from the renderer.
class QtMovieView : public QGLWidget, protected QOpenGLFunctions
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
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    struct Texture
    {
        unsigned name = 0;
        int width = 0;
        int height = 0;
    };

    enum class DrawPath { Shader, Scaler };

    void drawNow();
    bool makeContextCurrent();
    void prepareFunctions();
    DrawPath chooseDrawPath();
    QRect pictureRect(int videoWidth, int videoHeight, float pixelAspect) const;
    // Both uploads expect the view's context current.
    bool uploadScaledPicture(const PlayerPictureLayout &picture);
    bool attachReadFramebuffer();
    void blitScaledPicture();
    void drawQuad();
    void uploadPicture(const PlayerPictureLayout &picture);
    void prepareTextures(const PlayerPictureLayout &picture);
    void releaseTextures();
    bool bindYuvProgram();

    playerHandle m_player = nullptr;
    int m_videoWidth = -1;
    int m_videoHeight = -1;
    float m_pixelAspect = 1.0f;
    bool m_firstFrameSeen = false;
    int m_textureFormat = 0; // PLAYER_PICTURE_* of the textures, 0 before the first picture
    Texture m_textures[3];
    std::unique_ptr<QOpenGLShaderProgram> m_yuvProgram;
    bool m_yuvProgramFailed = false;
    bool m_functionsReady = false;
    DrawPath m_drawPath = DrawPath::Shader;
    QOpenGLExtraFunctions *m_extraFunctions = nullptr;
    PictureScaler m_scaler;
    // The texture holds a picture already scaled for its place, its top row first.
    bool m_pictureScaled = false;
    unsigned m_readFramebuffer = 0;
    unsigned m_framebufferTexture = 0; // the texture attached to m_readFramebuffer
    // Benchmarks only (null unless asked for): counts the uploaded pictures that get drawn.
    PlaybackStats *const m_stats;
    bool m_framePending = false;
};
