#pragma once

#include "player.h"

#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Stands in for the plug-in around one open stream: records the status events and plays the
// library's sound like the plug-in's output does, a thread pulling 2048-byte blocks with
// playerAudioRender at the pace of a sound device. Catches callbacks that come too late.
class PlayerProbe
{
public:
    struct Status
    {
        int code;
        float value;
    };
    struct OutputFormat
    {
        unsigned sampleRate;
        unsigned channels;
    };

    PlayerProbe();
    ~PlayerProbe();

    // What the picture notification does besides counting, once, with the player's handle.
    enum class InPictureCallback { Nothing, Stop, Close };

    PlayerCallbacks callbacks();
    // Runs inside every status callback, on the library's thread, after the event was recorded.
    // Set before the callbacks are handed to the library.
    void setStatusHook(std::function<void(int code)> hook) { m_statusHook = std::move(hook); }
    bool hasStatus(int code) const;
    // From now on every callback counts as a fault.
    void markClosed() { m_closed = true; }
    // The player these callbacks serve: closed when the probe goes unless it was closed
    // before, so that a failed check never leaves the library calling a probe that is gone.
    void closeAtEnd(playerHandle handle) { m_player = handle; }
    void actInPictureCallback(playerHandle handle, InPictureCallback action);

    int picturesAnnounced() const { return m_picturesAnnounced.load(); }
    // How many of the calls the notification made have returned, and their results.
    int actionsReturned() const { return m_actionsReturned.load(); }
    int actionResult() const { return m_actionResult.load(); }
    int picturesAnnouncedAfterAction() const { return m_announcedAfterAction.load(); }

    QVector<Status> statuses() const;
    QVector<OutputFormat> openedOutputs() const;
    int openOutputs() const { return m_openOutputs.load(); }
    int callsAfterClose() const { return m_callsAfterClose.load(); }

    // Channel 0 of the longest stretch of sound without a gap in the latest output's blocks
    // rendered since `fromBlock`.
    std::vector<std::int16_t> longestRun(int fromBlock = 0) const;
    int renderedBlocks() const;
    bool lastBlockSilent() const;

private:
    struct Output;

    static void statusEvent(void *context, int code, float value);
    static void pictureReady(void *context);
    static void *audioOpen(void *context, unsigned sampleRate, unsigned channels,
                           playerAudioSource source);
    static void audioClose(void *context, void *output);
    void noteCall();

    std::function<void(int code)> m_statusHook;

    playerHandle m_player = nullptr;
    mutable std::mutex m_mutex;
    QVector<Status> m_statuses;
    QVector<OutputFormat> m_formats;
    std::vector<std::unique_ptr<Output>> m_outputs; // kept after close: their sound is read later
    std::atomic<int> m_openOutputs{0};
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_callsAfterClose{0};
    std::atomic<int> m_picturesAnnounced{0};
    std::atomic<playerHandle> m_actionHandle{nullptr};
    std::atomic<InPictureCallback> m_action{InPictureCallback::Nothing};
    std::atomic<int> m_actionsReturned{0};
    std::atomic<int> m_actionResult{PLAYER_OK};
    std::atomic<int> m_announcedAfterAction{0};
};
