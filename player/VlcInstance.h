#pragma once

struct libvlc_instance_t;
struct libvlc_media_t;

// The libVLC instance every stream of the process shares, and the options a stream's media
// is opened with.
class VlcInstance
{
public:
    // A reference of the caller's own to the shared instance (libvlc_release it), or null when
    // libVLC cannot start.
    static libvlc_instance_t *acquire();
    static void addStreamOptions(libvlc_media_t *media);

private:
    static int networkCachingMs();
};
