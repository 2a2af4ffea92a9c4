/*
 * Each active Callout pushes itself onto a per-thread stack linked through m_outer, which
 * threadIsInside walks outward from the innermost.
 */
#include "Callout.h"

thread_local const Callout *Callout::t_innermost = nullptr;

Callout::Callout(CallbackGate &gate, bool evenWhenShut) : m_gate(gate)
{
    if (!gate.enter(m_callbacks, evenWhenShut))
        return;
    m_active = true;
    m_outer = t_innermost;
    t_innermost = this;
}

Callout::~Callout()
{
    if (!m_active)
        return;
    // Scoped objects end in reverse order, so this pop restores the stack.
    t_innermost = m_outer;
    m_gate.leave();
}

bool Callout::threadIsInside(const CallbackGate &gate)
{
    for (const Callout *callout = t_innermost; callout; callout = callout->m_outer) {
        if (&callout->m_gate == &gate)
            return true;
    }
    return false;
}
