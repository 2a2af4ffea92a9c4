#include "PictureTextures.h"

#include <QOpenGLFunctions>

namespace {

// How each picture format goes into textures. The internal formats are unsized on purpose: Mesa
// then stores the texture in the layout of the data given, and an upload is a plain copy
// (bench_framecost: a sized GL_RGBA8 or GL_RGB8 from BGRA costs a conversion of every texel).
struct TextureFormat
{
    GLint internalFormat;
    GLenum format;
    GLenum type;
    int bytesPerSample;
};

TextureFormat textureFormatOf(int pictureFormat)
{
    switch (pictureFormat) {
    case PLAYER_PICTURE_BGRX:
        return {GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4};
    case PLAYER_PICTURE_I420:
        return {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1};
    default:
        return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    }
}

} // namespace

PictureTextures::PictureTextures(QOpenGLFunctions *gl) : m_gl(gl) {}

PictureTextures::~PictureTextures()
{
    release();
}

void PictureTextures::upload(const PlayerPictureLayout &picture)
{
    prepare(picture);
    const TextureFormat format = textureFormatOf(picture.format);
    m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int plane = 0; plane < picture.planeCount; ++plane) {
        m_gl->glBindTexture(GL_TEXTURE_2D, m_textures[plane].name);
        m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.pitches[plane] / format.bytesPerSample);
        m_gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.planeWidths[plane],
                              picture.planeHeights[plane], format.format, format.type,
                              picture.planes[plane]);
    }
    m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m_gl->glBindTexture(GL_TEXTURE_2D, m_textures[0].name);
}

void PictureTextures::prepare(const PlayerPictureLayout &picture)
{
    bool same = picture.format == m_format;
    for (int plane = 0; same && plane < picture.planeCount; ++plane) {
        same = m_textures[plane].width == picture.planeWidths[plane] &&
               m_textures[plane].height == picture.planeHeights[plane];
    }
    if (same)
        return;
    release();
    const TextureFormat format = textureFormatOf(picture.format);
    for (int plane = 0; plane < picture.planeCount; ++plane) {
        Texture &texture = m_textures[plane];
        m_gl->glGenTextures(1, &texture.name);
        m_gl->glBindTexture(GL_TEXTURE_2D, texture.name);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Each chroma sample covers 2x2 pixels, as in libVLC's own conversion to RGB; sampled
        // without filtering it costs Mesa a third of the drawing (bench_framecost).
        const GLint filter = plane > 0 ? GL_NEAREST : GL_LINEAR;
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        texture.width = picture.planeWidths[plane];
        texture.height = picture.planeHeights[plane];
        m_gl->glTexImage2D(GL_TEXTURE_2D, 0, format.internalFormat, texture.width, texture.height,
                           0, format.format, format.type, nullptr);
    }
    m_format = picture.format;
}

void PictureTextures::release()
{
    for (Texture &texture : m_textures) {
        if (texture.name)
            m_gl->glDeleteTextures(1, &texture.name);
        texture = Texture();
    }
    m_format = 0;
}
