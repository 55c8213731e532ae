/*
 * Stands in for sound output by draining each sink's sources into memory. Opening yields a stream,
 * the stream makes sinks, and each sink is known to FakeAudioOutput by an index into its list of
 * playbacks. Streams and sinks report back through that index as they finish and are destroyed,
 * which is what the waiting methods and playbacks() show to tests. They hold plain references, so
 * the FakeAudioOutput must outlive them.
 */
#include "support/fake_audio_output.h"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace parlavo::testing {

namespace {

class FakePlaybackSink final : public platform::PlaybackSink {
public:
    FakePlaybackSink(FakeAudioOutput& output, std::size_t playback)
        : m_output(output)
        , m_playback(playback)
    {
    }

    ~FakePlaybackSink() override { m_output.mark_released(m_playback); }

    void append(std::unique_ptr<platform::SampleSource> source) override { m_sources.push_back(std::move(source)); }

    void wait_end() override
    {
        // Collected locally, without the output's lock, which is taken only to store the result.
        // Sources are drained in append order, each until next() returns nullopt, so an endless
        // source would keep this from returning.
        std::vector<float> samples;
        for (auto& source : m_sources)
            while (std::optional<float> sample = source->next())
                samples.push_back(*sample);
        // Linux thread names take at most 16 bytes with the terminator. Zero-filling leaves an
        // empty name if the call fails.
        std::array<char, 16> name{};
        pthread_getname_np(pthread_self(), name.data(), name.size());
        m_output.record_samples(m_playback, name.data(), std::move(samples));
    }

private:
    FakeAudioOutput& m_output;
    std::size_t m_playback;
    std::vector<std::unique_ptr<platform::SampleSource>> m_sources;
};

class FakeOutputStream final : public platform::OutputStream {
public:
    explicit FakeOutputStream(FakeAudioOutput& output)
        : m_output(output)
    {
    }

    ~FakeOutputStream() override
    {
        // Marks each playback made on this stream; a stream that made no sink marks none.
        for (std::size_t playback : m_playbacks)
            m_output.mark_stream_released(playback);
    }

    platform::OsResult<std::unique_ptr<platform::PlaybackSink>> playback_sink_new() override
    {
        if (m_output.sink_error)
            return platform::os_error(*m_output.sink_error);
        std::size_t const playback = m_output.add_playback();
        m_playbacks.push_back(playback);
        return std::make_unique<FakePlaybackSink>(m_output, playback);
    }

private:
    FakeAudioOutput& m_output;
    std::vector<std::size_t> m_playbacks;
};

}

platform::OsResult<std::unique_ptr<platform::OutputStream>> FakeAudioOutput::open_default_output()
{
    {
        std::lock_guard lock(m_mutex);
        // Counted before the error check, so wait_for_opens also sees attempts that fail.
        ++m_opens;
    }
    m_changed.notify_all();
    if (open_error)
        return platform::os_error(*open_error);
    return std::make_unique<FakeOutputStream>(*this);
}

bool FakeAudioOutput::wait_for_opens(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_opens >= count; });
}

bool FakeAudioOutput::wait_for_released(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        // Counts playbacks, not streams: destroying one output that had two sinks adds two.
        return std::count_if(m_playbacks.begin(), m_playbacks.end(),
                             [](FakePlayback const& playback) { return playback.stream_released; })
               >= static_cast<std::ptrdiff_t>(count);
    });
}

std::vector<FakePlayback> FakeAudioOutput::playbacks() const
{
    std::lock_guard lock(m_mutex);
    return m_playbacks;
}

std::size_t FakeAudioOutput::add_playback()
{
    std::lock_guard lock(m_mutex);
    m_playbacks.emplace_back();
    // The index stays valid because entries are only ever appended.
    return m_playbacks.size() - 1;
}

void FakeAudioOutput::record_samples(std::size_t playback, std::string thread_name, std::vector<float> samples)
{
    std::lock_guard lock(m_mutex);
    m_playbacks[playback].thread_name = std::move(thread_name);
    m_playbacks[playback].samples = std::move(samples);
}

void FakeAudioOutput::mark_released(std::size_t playback)
{
    std::lock_guard lock(m_mutex);
    // Wakes no one, because wait_for_released looks at stream_released alone.
    m_playbacks[playback].released = true;
}

void FakeAudioOutput::mark_stream_released(std::size_t playback)
{
    {
        std::lock_guard lock(m_mutex);
        m_playbacks[playback].stream_released = true;
    }
    m_changed.notify_all();
}

}
