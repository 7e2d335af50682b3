// The decoding side of the movie player: FFmpeg demuxing and decoding on one thread of its own,
// pictures converted to RGBA and sound resampled to 16-bit stereo into two bounded queues.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SFML/System/InputStream.hpp>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace sfe::detail {

// At most this many pictures wait to be shown, and at most 1 s of sound to be played.
inline constexpr std::size_t kMaxQueuedFrames = 8;
// Compressed packets read ahead for one stream while the other is starved, before the full
// picture queue gives way (its oldest picture is dropped) so that nothing waits for ever.
inline constexpr std::size_t kMaxPacketBytes = 32u << 20;

struct VideoFrame {
    double pts = 0;
    std::uint64_t generation = 0;
    std::vector<std::uint8_t> rgba;
};

struct SoundChunk {
    std::uint64_t generation = 0;
    std::vector<std::int16_t> samples;  // interleaved stereo
};

class Decoder {
public:
    Decoder();
    // Joins the thread, then frees FFmpeg's state (the stream is not read any more).
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Host thread, before start. False with the reason in error.
    bool openFile(const std::string& path, std::string& error);
    bool openStream(sf::InputStream& stream, std::string& error);
    // Before start: leaves out a stream (a picture over the texture limit, no sound device).
    void dropVideo();
    void dropAudio();
    // Starts the thread; it decodes ahead from the start of the movie.
    void start();

    bool hasVideo() const { return m_video.index >= 0; }
    bool hasAudio() const { return m_audio.index >= 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    unsigned sampleRate() const { return m_sampleRate; }
    double duration() const { return m_duration; }
    double frameDuration() const { return m_frameDuration; }

    // ---- host thread ----------------------------------------------------------------------------
    // Drops everything queued and makes the thread go on from seconds; what it decoded before
    // carries an older generation and is never handed out.
    void seek(double seconds, std::uint64_t generation);
    // The newest picture due at position (earlier due ones are skipped and counted as dropped),
    // swapped into out; false when none is due.
    bool takeDueFrame(double position, VideoFrame& out);
    // Gives a picture's storage back for reuse.
    void recycle(VideoFrame& frame);
    // Every picture of this generation has been handed out.
    bool videoFinished();
    // Takes every picture of this generation as it is decoded, until the last, which ends in out;
    // false when none came (the pictures end before the place sought, or decoding failed) or the
    // timeout passed first. A picture taken before stays in out when no later one comes.
    bool takeLastFrame(VideoFrame& out, std::chrono::milliseconds timeout);
    bool failed();
    std::string failure();
    std::uint64_t droppedFrames();

    // ---- sound thread ---------------------------------------------------------------------------
    // Waits for the next chunk of this generation and swaps it into out; false at the end of the
    // sound, after an error, or when halted (halt is for the host, before it stops the sound).
    bool takeSound(SoundChunk& out);
    void haltSound(bool on);
    // Every sample of this generation has been handed out.
    bool soundFinished();

private:
    struct Stream {
        int index = -1;
        AVCodecContext* codec = nullptr;
        std::deque<AVPacket*> packets;
        std::size_t packetBytes = 0;
        bool flushed = false;  // the end was sent to the decoder
        bool ended = false;    // the decoder gave its last frame (thread's own copy)
        int errorsInRow = 0;
    };
    enum class Pump { Progress, NeedPacket };

    bool finishOpen(std::string& error);
    bool openCodec(Stream& s, std::string& error);
    void run();
    void handleSeek(double seconds);
    Pump pump(Stream& s, bool video);
    void readPacket();
    void deliverVideo();
    void deliverAudio();
    void endStream(Stream& s, bool video);
    void fail(const std::string& what);
    void clearPackets(Stream& s);
    // Under m_mutex: pops the pictures due at position, the newest of this generation into out
    // (older ones go back for reuse); how many of this generation there were.
    std::size_t takeFramesUpTo(double position, VideoFrame& out);
    static std::string avError(int code);
    static int readStream(void* opaque, std::uint8_t* buf, int size);
    static std::int64_t seekStream(void* opaque, std::int64_t offset, int whence);

    // FFmpeg state: the thread's alone once it runs.
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    sf::InputStream* m_input = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    SwrContext* m_swr = nullptr;
    Stream m_video;
    Stream m_audio;
    bool m_eof = false;
    double m_discardBefore = 0;  // pictures and samples before this are skipped after a seek
    double m_soundPos = 0;       // the position of the next sample decoded
    std::uint64_t m_threadGeneration = 0;
    int m_width = 0;
    int m_height = 0;
    unsigned m_sampleRate = 0;
    double m_duration = 0;
    double m_frameDuration = 0.04;
    double m_videoTimeBase = 0;
    double m_audioTimeBase = 0;
    std::int64_t m_videoStart = 0;
    std::int64_t m_audioStart = 0;
    double m_lastVideoPts = -1;

    // Shared with the host and the sound thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;        // the thread: room, a seek, the end
    std::condition_variable m_soundReady;  // the sound thread: a chunk, the end, a halt
    std::condition_variable m_frameReady;  // the host, in takeLastFrame: a picture, the end, a failure
    std::deque<VideoFrame> m_frames;
    std::vector<std::vector<std::uint8_t>> m_freePictures;
    std::deque<SoundChunk> m_chunks;
    std::vector<std::vector<std::int16_t>> m_freeChunks;
    std::size_t m_queuedSamples = 0;  // per channel
    std::uint64_t m_generation = 0;
    bool m_seekPending = false;
    double m_seekTarget = 0;
    bool m_videoDone = false;  // this generation's pictures are all queued
    bool m_audioDone = false;
    bool m_failed = false;
    std::string m_failure;
    bool m_quit = false;
    bool m_soundHalted = false;
    std::uint64_t m_dropped = 0;

    std::thread m_thread;
};

}  // namespace sfe::detail
