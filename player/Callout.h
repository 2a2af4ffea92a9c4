#pragma once

#include "CallbackGate.h"
#include "player.h"

// One call out of the library, made with no lock held: while it lives, closing its player waits
// for it, and its thread is known to be inside a callback of the player (a close from there
// would wait for itself).
class Callout
{
public:
    // An output opened must be closed, also while the player closes: `evenWhenShut`.
    explicit Callout(CallbackGate &gate, bool evenWhenShut = false);
    ~Callout();

    Callout(const Callout &) = delete;
    Callout &operator=(const Callout &) = delete;

    bool active() const { return m_active; }
    const PlayerCallbacks &callbacks() const { return m_callbacks; }

    static bool threadIsInside(const CallbackGate &gate);

private:
    static thread_local const Callout *t_innermost;

    CallbackGate &m_gate;
    PlayerCallbacks m_callbacks{};
    bool m_active = false;
    const Callout *m_outer = nullptr;
};
