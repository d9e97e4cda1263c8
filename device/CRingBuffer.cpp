// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) The Pendrel developers
#include "device/CRingBuffer.h"

#include <chrono>
#include <cstring>

CRingBuffer::CRingBuffer(quint32 capacity)
    : m_pData(new unsigned char[capacity < 2 ? 2 : capacity]),
      m_nCapacity(capacity < 2 ? 2 : capacity), m_nRead(0), m_nWrite(0), m_nWaiters(0)
{
}

CRingBuffer::~CRingBuffer()
{
    delete[] m_pData;
}

void CRingBuffer::write(const unsigned char *source, quint32 length)
{
    if (length == 0)
        return;
    // Keep only what fits without making the ring look empty (see the header).
    if (length > m_nCapacity - 1)
    {
        source += length - (m_nCapacity - 1);
        length = m_nCapacity - 1;
    }
    const quint32 p = m_nWrite.load(std::memory_order_relaxed);
    quint32 next;
    if (p + length <= m_nCapacity)
    {
        std::memcpy(m_pData + p, source, length);
        next = p + length;
        if (next == m_nCapacity)
            next = 0;
    }
    else
    {
        const quint32 first = m_nCapacity - p;
        std::memcpy(m_pData + p, source, first);
        std::memcpy(m_pData, source + first, length - first);
        next = length - first;
    }
    // Publish the bytes (release, and more), then look for a sleeping reader. Both sides use
    // sequentially consistent store-then-load (index then waiters here, waiters then index
    // in wait_for_data), so either the reader sees the new index or we see its waiter count.
    m_nWrite.store(next, std::memory_order_seq_cst);
    if (m_nWaiters.load(std::memory_order_seq_cst) > 0)
    {
        // Taking the mutex orders the notify after the reader's check-then-sleep.
        {
            std::lock_guard<std::mutex> lock(m_waitMutex);
        }
        m_waitCond.notify_all();
    }
}

bool CRingBuffer::empty() const
{
    return m_nRead.load(std::memory_order_relaxed) == m_nWrite.load(std::memory_order_acquire);
}

quint32 CRingBuffer::available() const
{
    const quint32 r = m_nRead.load(std::memory_order_relaxed);
    const quint32 w = m_nWrite.load(std::memory_order_acquire);
    return w >= r ? w - r : m_nCapacity - r + w;
}

bool CRingBuffer::pop(unsigned char &byte)
{
    const quint32 r = m_nRead.load(std::memory_order_relaxed);
    if (r == m_nWrite.load(std::memory_order_acquire))
        return false;
    byte = m_pData[r];
    m_nRead.store(r + 1 == m_nCapacity ? 0 : r + 1, std::memory_order_relaxed);
    return true;
}

quint32 CRingBuffer::readable(const unsigned char *&data) const
{
    const quint32 r = m_nRead.load(std::memory_order_relaxed);
    const quint32 w = m_nWrite.load(std::memory_order_acquire);
    data = m_pData + r;
    return w >= r ? w - r : m_nCapacity - r;
}

void CRingBuffer::consume(quint32 count)
{
    const quint32 r = m_nRead.load(std::memory_order_relaxed) + count;
    m_nRead.store(r >= m_nCapacity ? r - m_nCapacity : r, std::memory_order_relaxed);
}

void CRingBuffer::discard()
{
    m_nRead.store(m_nWrite.load(std::memory_order_acquire), std::memory_order_relaxed);
}

bool CRingBuffer::wait_for_data(unsigned milliseconds)
{
    if (!empty())
        return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_nWaiters.fetch_add(1, std::memory_order_seq_cst);
    bool ready =
        m_nRead.load(std::memory_order_relaxed) != m_nWrite.load(std::memory_order_seq_cst);
    while (!ready)
    {
        if (m_waitCond.wait_until(lock, deadline) == std::cv_status::timeout)
        {
            ready = !empty();
            if (ready || std::chrono::steady_clock::now() >= deadline)
                break;
        }
        ready = !empty();
    }
    m_nWaiters.fetch_sub(1, std::memory_order_relaxed);
    return ready;
}
