/*
 * Records what a player library reports through its callbacks and plays its sound the way a real
 * output would, so tests can inspect both. The static callbacks cast their context back to the
 * probe. statusEvent appends to a list under m_mutex, and audioOpen starts an Output whose thread
 * renders blocks into a list of its own. pictureReady counts announcements and can make one stop
 * or close call from inside the callback. Readers take m_mutex and then the latest Output's mutex,
 * the only lock order used, and counters are atomics since callbacks arrive on the library's
 * threads.
 */
#include "PlayerProbe.h"

#include <chrono>
#include <cstring>

// One sound output: a thread that pulls blocks at the sample rate and keeps what it got.
struct PlayerProbe::Output
{
    static constexpr unsigned BlockBytes = 2048;
    struct Block
    {
        std::vector<std::int16_t> samples;
        bool full; // the library filled the block without a gap
    };

    unsigned sampleRate;
    unsigned channels;
    playerAudioSource source;
    std::atomic<bool> running{true};
    mutable std::mutex mutex;
    std::vector<Block> blocks;
    std::thread thread;

    Output(unsigned rate, unsigned channelCount, playerAudioSource audioSource)
        : sampleRate(rate), channels(channelCount), source(audioSource)
    {
        thread = std::thread([this] { run(); });
    }

    void run()
    {
        using namespace std::chrono;
        // Stereo gives 2048 / 4 = 512 frames a block; at 48000 Hz the period is 512 * 1000000 /
        // 48000 = 10666 µs.
        const unsigned framesPerBlock = BlockBytes / (2 * channels);
        const auto period = microseconds(std::int64_t(framesPerBlock) * 1000000 / sampleRate);
        auto next = steady_clock::now();
        while (running) {
            // The buffer starts zeroed, so frames the library leaves unrendered read as silence.
            Block block{std::vector<std::int16_t>(BlockBytes / 2), false};
            const int frames =
                playerAudioRender(source, int(framesPerBlock), 0, block.samples.data());
            // Trims to whole frames: six channels give 2048 / 12 = 170 frames, 1020 of the 1024
            // samples.
            block.samples.resize(framesPerBlock * channels);
            block.full = frames == int(framesPerBlock);
            {
                std::lock_guard<std::mutex> lock(mutex);
                blocks.push_back(std::move(block));
            }
            // Advancing a fixed deadline, instead of sleeping one period after each render, keeps
            // the render time from adding drift.
            next += period;
            std::this_thread::sleep_until(next); // the pace of a sound device
        }
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
};

PlayerProbe::PlayerProbe() = default;

PlayerProbe::~PlayerProbe()
{
    if (m_player && !m_closed)
        playerClose(m_player);
    // Output::stop joins only a joinable thread, so outputs already stopped by audioClose are
    // passed over.
    for (auto &output : m_outputs)
        output->stop();
}

PlayerCallbacks PlayerProbe::callbacks()
{
    return PlayerCallbacks{this, &PlayerProbe::statusEvent, &PlayerProbe::audioOpen,
                           &PlayerProbe::audioClose, &PlayerProbe::pictureReady};
}

void PlayerProbe::actInPictureCallback(playerHandle handle, InPictureCallback action)
{
    // The handle is stored before the action, so a callback that takes the action also sees the
    // handle.
    m_actionHandle = handle;
    m_action = action;
}

void PlayerProbe::pictureReady(void *context)
{
    auto *self = static_cast<PlayerProbe *>(context);
    self->noteCall();
    ++self->m_picturesAnnounced;
    // Counts pictures announced once an action has returned, such as any that come after a stop.
    if (self->m_actionsReturned > 0)
        ++self->m_announcedAfterAction;
    // The exchange resets the action, so it runs once however many pictures follow.
    switch (self->m_action.exchange(InPictureCallback::Nothing)) {
    case InPictureCallback::Nothing:
        return;
    case InPictureCallback::Stop:
        self->m_actionResult = playerStop(self->m_actionHandle);
        break;
    case InPictureCallback::Close:
        self->m_actionResult = playerClose(self->m_actionHandle); // refused: its own player
        break;
    }
    // Counted only after the call returns, so a call that never returns leaves this at zero.
    ++self->m_actionsReturned;
}

void PlayerProbe::noteCall()
{
    if (m_closed)
        ++m_callsAfterClose;
}

void PlayerProbe::statusEvent(void *context, int code, float value)
{
    auto *self = static_cast<PlayerProbe *>(context);
    self->noteCall();
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_statuses.append({code, value});
    }
    // The hook runs after the lock is released, so it can call hasStatus or statuses without
    // deadlocking on m_mutex.
    if (self->m_statusHook)
        self->m_statusHook(code);
}

bool PlayerProbe::hasStatus(int code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Status &status : m_statuses) {
        if (status.code == code)
            return true;
    }
    return false;
}

void *PlayerProbe::audioOpen(void *context, unsigned sampleRate, unsigned channels,
                             playerAudioSource source)
{
    auto *self = static_cast<PlayerProbe *>(context);
    self->noteCall();
    // The Output's thread starts rendering at construction; the raw pointer is what the library
    // passes back to audioClose, while m_outputs keeps ownership.
    auto output = std::make_unique<Output>(sampleRate, channels, source);
    Output *raw = output.get();
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_formats.append({sampleRate, channels});
    self->m_outputs.push_back(std::move(output));
    ++self->m_openOutputs;
    return raw;
}

void PlayerProbe::audioClose(void *context, void *output)
{
    auto *self = static_cast<PlayerProbe *>(context);
    self->noteCall();
    if (!output)
        return;
    // Like the plug-in's output: the thread has ended before this returns.
    static_cast<Output *>(output)->stop();
    --self->m_openOutputs;
}

QVector<PlayerProbe::Status> PlayerProbe::statuses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy of its own: a shared one would be read here while a callback appends.
    return QVector<Status>(m_statuses.begin(), m_statuses.end());
}

QVector<PlayerProbe::OutputFormat> PlayerProbe::openedOutputs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QVector<OutputFormat>(m_formats.begin(), m_formats.end());
}

int PlayerProbe::renderedBlocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_outputs.empty())
        return 0;
    std::lock_guard<std::mutex> outputLock(m_outputs.back()->mutex);
    return int(m_outputs.back()->blocks.size());
}

std::vector<std::int16_t> PlayerProbe::longestRun(int fromBlock) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::int16_t> run;
    if (m_outputs.empty())
        return run;
    std::lock_guard<std::mutex> outputLock(m_outputs.back()->mutex);
    const auto &blocks = m_outputs.back()->blocks;
    // Runs of full blocks are counted from `first`, which moves past each gap. Full, full, gap,
    // full, full, full gives runs of 2 and 3 and picks blocks 3 to 5. A tie keeps the earlier run,
    // and a fromBlock past the end yields an empty result.
    std::size_t bestFirst = 0, bestCount = 0, first = std::size_t(fromBlock);
    for (std::size_t i = std::size_t(fromBlock); i < blocks.size(); ++i) {
        if (!blocks[i].full) {
            first = i + 1;
            continue;
        }
        if (i + 1 - first > bestCount) {
            bestFirst = first;
            bestCount = i + 1 - first;
        }
    }
    const unsigned channels = m_outputs.back()->channels;
    for (std::size_t i = bestFirst; i < bestFirst + bestCount; ++i) {
        // Stepping by the channel count takes the first sample of each interleaved frame, channel
        // 0.
        for (std::size_t s = 0; s < blocks[i].samples.size(); s += channels)
            run.push_back(blocks[i].samples[s]);
    }
    return run;
}

bool PlayerProbe::lastBlockSilent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No output or no block yet counts as silent; otherwise every sample of every channel in the
    // last block must be zero.
    if (m_outputs.empty())
        return true;
    std::lock_guard<std::mutex> outputLock(m_outputs.back()->mutex);
    if (m_outputs.back()->blocks.empty())
        return true;
    for (std::int16_t sample : m_outputs.back()->blocks.back().samples) {
        if (sample != 0)
            return false;
    }
    return true;
}
