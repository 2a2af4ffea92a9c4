#pragma once

#include "player.h"

class QOpenGLFunctions;

// The textures that hold one picture of the player library: one per plane, created for a
// format and size once and then only updated while these stay.
// The owner's OpenGL context is current in every call, destruction included.
class PictureTextures
{
public:
    explicit PictureTextures(QOpenGLFunctions *gl);
    ~PictureTextures();
    PictureTextures(const PictureTextures &) = delete;
    PictureTextures &operator=(const PictureTextures &) = delete;

    // Copies the picture's planes into the textures; the first plane's texture stays bound.
    void upload(const PlayerPictureLayout &picture);

    // PLAYER_PICTURE_* of the pictures uploaded, 0 before the first.
    int format() const { return m_format; }
    unsigned name(int plane) const { return m_textures[plane].name; }
    int width(int plane) const { return m_textures[plane].width; }
    int height(int plane) const { return m_textures[plane].height; }

private:
    struct Texture
    {
        unsigned name = 0;
        int width = 0;
        int height = 0;
    };

    void prepare(const PlayerPictureLayout &picture);
    void release();

    QOpenGLFunctions *const m_gl;
    int m_format = 0;
    Texture m_textures[3];
};
