/*
 * Forwards UDP datagrams from one loopback port to another on a thread of its own, dropping and
 * delaying them on the way. start() binds the receiving socket to a port the system picks and
 * opens a second socket for sending. It then launches run(), which polls for input, decides each
 * datagram's loss and departure time, and sends every queued datagram whose time has come.
 * m_running, m_passing and m_forwarded cross threads as atomics, and stop() must end the thread
 * before the sockets close.
 */
#include "DatagramRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}
} // namespace

DatagramRelay::~DatagramRelay()
{
    stop();
}

bool DatagramRelay::start(quint16 targetPort, const Impairment &impairment)
{
    m_in = socket(AF_INET, SOCK_DGRAM, 0);
    m_out = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_in < 0 || m_out < 0)
        return false;
    // A second of a broadcast channel: the sender's bursts must not be lost here.
    const int receiveBuffer = 4 << 20;
    setsockopt(m_in, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    // Binding to port 0 lets the system choose; getsockname then reads back the chosen port, which
    // port() reports.
    if (bind(m_in, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        getsockname(m_in, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_target = targetPort;
    m_running = true;
    // The impairment is captured by value, so the caller's struct need not outlive start().
    m_thread = std::thread([this, impairment] { run(impairment); });
    return true;
}

void DatagramRelay::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    // Joining first means the thread is no longer polling or sending on these descriptors when
    // they close. A second call, as from the destructor, finds no joinable thread and both
    // descriptors at -1, so it does nothing.
    for (int *fd : {&m_in, &m_out}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void DatagramRelay::run(Impairment impairment)
{
    std::mt19937 random(impairment.seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // The upper bound is raised to the lower one when it is smaller: minDelayMs 50 with maxDelayMs
    // 20 delays every datagram by 50 ms.
    std::uniform_int_distribution<int> delayMs(
        impairment.minDelayMs, std::max(impairment.minDelayMs, impairment.maxDelayMs));
    // Datagrams waiting for their departure, in the order they leave.
    std::multimap<Clock::time_point, std::vector<char>> queue;
    Clock::time_point lastDeparture;
    const sockaddr_in target = loopback(m_target);
    // 65536 bytes hold any UDP payload over IPv4, so recv never truncates.
    std::vector<char> buffer(65536);
    while (m_running) {
        int timeoutMs = 20;
        if (!queue.empty()) {
            const auto untilNext = std::chrono::duration_cast<std::chrono::milliseconds>(
                queue.begin()->first - Clock::now());
            // Poll waits at most 20 ms, so a cleared m_running is noticed soon, and no longer than
            // until the next departure: one due in 7 ms gives a 7 ms timeout, an overdue one 0.
            timeoutMs = int(std::clamp<long long>(untilNext.count(), 0, timeoutMs));
        }
        pollfd input{m_in, POLLIN, 0};
        if (poll(&input, 1, timeoutMs) > 0 && (input.revents & POLLIN)) {
            const ssize_t size = recv(m_in, buffer.data(), buffer.size(), 0);
            // The datagram is read even when lost, so the socket keeps draining during an outage.
            const bool lost = !m_passing || chance(random) < impairment.loss;
            if (size > 0 && !lost) {
                auto departure = Clock::now() + std::chrono::milliseconds(delayMs(random));
                // Two datagrams 1 ms apart drawing 30 ms then 10 ms would otherwise leave in
                // reverse order; here the second takes the first one's departure, and equal keys
                // in a multimap keep insertion order.
                if (impairment.keepOrder)
                    departure = std::max(departure, lastDeparture);
                lastDeparture = departure;
                queue.emplace(departure, std::vector<char>(buffer.begin(), buffer.begin() + size));
            }
        }
        const auto now = Clock::now();
        // Sends each due datagram, earliest first; m_forwarded counts each one handed to sendto,
        // whatever sendto returns.
        while (!queue.empty() && queue.begin()->first <= now) {
            const std::vector<char> &datagram = queue.begin()->second;
            sendto(m_out, datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr *>(&target), sizeof(target));
            ++m_forwarded;
            queue.erase(queue.begin());
        }
    }
}
