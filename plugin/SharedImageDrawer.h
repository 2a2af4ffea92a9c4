#pragma once

#include "PictureDrawer.h"
#include "PictureScaler.h"
#include "X11SharedImage.h"

#include <memory>

class QWidget;

// Draws pictures when OpenGL runs on the CPU and the window is on an X server with shared
// memory: the picture is converted and scaled to its place in one pass straight into memory
// the server shares, which the server then copies into the window. No texture upload, no blit
// and no buffer swap: the way of VLC's X11 output.
class SharedImageDrawer : public PictureDrawer
{
public:
    // Null unless the window of `view` can take shared images.
    static std::unique_ptr<SharedImageDrawer> create(QWidget *view);

    bool take(const PlayerPictureLayout &picture, const QRect &target,
              const QSize &surface) override;
    void idle() override { m_scaler.release(); }
    void draw(const QRect &target, const QSize &surface) override;
    bool drawsWithOpenGL() const override { return false; }

private:
    explicit SharedImageDrawer(QWidget *view);

    QWidget *const m_view;
    PictureScaler m_scaler;
    X11SharedImage m_image;
    // Where the picture of each buffer was written: the bars around it are black.
    QRect m_written[2];
    bool m_failed = false;
    bool m_taken = false;
};
