#pragma once

// The error numbers the page hears through its didPlayerError callback. The page's scripts
// compare them as numbers: they never change.
namespace PageErrors {
enum Number : int {
    joinTransportFailed = 1401,  // the join request failed at the transport level
    joinNotAuthorized = 1402,    // the join reply does not authorize
    refreshNotAuthorized = 1406, // a refresh reply does not authorize; playback stops
    thirdRefreshFailed = 1408,   // the third failed refresh since the last join; playback stops
    badStreamUrl = 1409,         // the join reply's "stream_url" is not text or no stream address
    openFailed = 1410            // the player cannot open the stream, or it failed later
};
} // namespace PageErrors
