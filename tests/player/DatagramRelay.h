#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

// A loopback UDP relay between a test channel and the player that impairs the stream as a
// network does: lost datagrams, delays drawn for each datagram (which reorder them unless the
// order is kept), and outages. Everything stays on 127.0.0.1.
class DatagramRelay
{
public:
    struct Impairment
    {
        double loss = 0.0; // probability that a datagram is lost
        int minDelayMs = 0;
        int maxDelayMs = 0;
        bool keepOrder = false; // delays never let a datagram overtake an earlier one
        unsigned seed = 1;
    };

    ~DatagramRelay();

    // Listens on a free loopback port, port(), and forwards to `targetPort`.
    bool start(quint16 targetPort, const Impairment &impairment);
    void stop();
    quint16 port() const { return m_port; }
    // While not passing, every datagram is lost (an outage).
    void setPassing(bool passing) { m_passing = passing; }
    int forwarded() const { return m_forwarded.load(); }

private:
    void run(Impairment impairment);

    int m_in = -1;
    int m_out = -1;
    quint16 m_port = 0;
    quint16 m_target = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_passing{true};
    std::atomic<int> m_forwarded{0};
    std::thread m_thread;
};
