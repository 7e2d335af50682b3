/*
 * Reads and decodes a movie with FFmpeg and hands finished pictures and sound to two other
 * threads. The decoding thread loops in run(): pump() takes one stream a step further,
 * readPacket() fetches packets when a stream lacks them, and deliverVideo() and deliverAudio()
 * convert the results and queue them. The queues, the done flags, the seek request and the failure
 * are shared under m_mutex, while packets and codecs belong to the decoding thread once start()
 * has run. A seek empties the queues at once under a new generation number, and the decoding
 * thread then moves the file position.
 */
#include "MovieDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <pthread.h>

#include "FFmpegLoader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace sfe::detail {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Packets in a row the decoder refuses before the movie counts as damaged.
constexpr int kMaxErrorsInRow = 8;

double seconds(std::int64_t ts, double timeBase) { return static_cast<double>(ts) * timeBase; }

}  // namespace

Decoder::Decoder() {
    // FFmpeg's own messages would go to standard error, per damaged packet; what ends a movie is
    // logged by the player, with FFmpeg's reason.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

Decoder::~Decoder() {
    {
        // Set under the lock, so that run() cannot test the flag, miss the notification and then
        // sleep for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_soundReady.notify_all();
    // The thread uses everything released below, so it has to be gone first. A decoder that failed
    // to open has no thread, and the FFmpeg calls accept the pointers it left null.
    if (m_thread.joinable()) m_thread.join();
    clearPackets(m_video);
    clearPackets(m_audio);
    avcodec_free_context(&m_video.codec);
    avcodec_free_context(&m_audio.codec);
    avformat_close_input(&m_format);
    if (m_io) {
        // FFmpeg may have replaced the buffer given to it, so the one to free is the one m_io
        // holds now. This comes after the format is closed, which may still use m_io.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    sws_freeContext(m_sws);
    swr_free(&m_swr);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

std::string Decoder::avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int Decoder::readStream(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<Decoder*>(opaque);
    const sf::Int64 n = self->m_input->read(buf, size);
    if (n < 0) return AVERROR(EIO);
    // SFML reports the end of the stream as 0 bytes, but FFmpeg wants its own end code for that.
    if (n == 0) return AVERROR_EOF;
    return static_cast<int>(n);
}

std::int64_t Decoder::seekStream(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Decoder*>(opaque);
    sf::InputStream& in = *self->m_input;
    // A question about the size only: the answer is returned and the stream does not move. A
    // stream that does not know its size gives "not supported".
    if (whence & AVSEEK_SIZE) {
        const sf::Int64 size = in.getSize();
        return size < 0 ? AVERROR(ENOSYS) : size;
    }
    // The flag can be combined with the origin, so it is removed before the origin is compared.
    whence &= ~AVSEEK_FORCE;
    sf::Int64 target = offset;
    if (whence == SEEK_CUR) {
        target = in.tell() + offset;
    } else if (whence == SEEK_END) {
        const sf::Int64 size = in.getSize();
        if (size < 0) return AVERROR(ENOSYS);
        // Offsets from the end are normally negative: size 1000 with offset -10 gives 990.
        target = size + offset;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    const sf::Int64 at = in.seek(target);
    return at < 0 ? AVERROR(EIO) : at;
}

bool Decoder::openFile(const std::string& path, std::string& error) {
    if (!orv::ffmpeg::loaded()) {
        error = orv::ffmpeg::whyNotLoaded();
        return false;
    }
    const int r = avformat_open_input(&m_format, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        error = avError(r);
        return false;
    }
    return finishOpen(error);
}

bool Decoder::openStream(sf::InputStream& stream, std::string& error) {
    if (!orv::ffmpeg::loaded()) {
        error = orv::ffmpeg::whyNotLoaded();
        return false;
    }
    m_input = &stream;
    // The stream may have been read before; this puts it at its beginning and also finds out
    // whether it can seek at all.
    if (stream.seek(0) < 0) {
        error = "the stream cannot seek";
        return false;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    // The callbacks get this object as their opaque pointer, so the decoder must stay at the same
    // address while m_io exists.
    m_io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, this, &Decoder::readStream, nullptr,
                                       &Decoder::seekStream)
                  : nullptr;
    m_format = avformat_alloc_context();
    if (!m_io || !m_format) {
        // Once m_io exists it owns the buffer and the destructor frees both; only when its
        // creation failed is the buffer still loose.
        if (!m_io) av_free(buffer);
        error = "out of memory";
        return false;
    }
    m_format->pb = m_io;
    // Tells FFmpeg that the I/O context is the caller's, so closing the format leaves m_io for the
    // destructor.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int r = avformat_open_input(&m_format, "", nullptr, nullptr);  // frees m_format on failure
    if (r < 0) {
        error = avError(r);
        return false;
    }
    return finishOpen(error);
}

bool Decoder::openCodec(Stream& s, std::string& error) {
    AVStream* st = m_format->streams[s.index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        error = std::string("no decoder for ") + avcodec_get_name(st->codecpar->codec_id);
        return false;
    }
    s.codec = avcodec_alloc_context3(codec);
    // On failure the context stays in s.codec, and finishOpen() frees it.
    if (!s.codec || avcodec_parameters_to_context(s.codec, st->codecpar) < 0) {
        error = "out of memory";
        return false;
    }
    // Packet timestamps are counted in the stream's own unit, and the codec needs to know which.
    s.codec->pkt_timebase = st->time_base;
    // The movie's own thread decodes: FFmpeg starts none of its own (a 1280x720 picture takes a
    // few milliseconds of one core).
    s.codec->thread_count = 1;
    const int r = avcodec_open2(s.codec, codec, nullptr);
    if (r < 0) {
        error = std::string(codec->name) + ": " + avError(r);
        return false;
    }
    return true;
}

bool Decoder::finishOpen(std::string& error) {
    int r = avformat_find_stream_info(m_format, nullptr);
    if (r < 0) {
        error = avError(r);
        return false;
    }
    m_video.index = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_video.index >= 0 && (m_format->streams[m_video.index]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        m_video.index = -1;  // a cover picture, not a movie
    // The picture's stream is passed as a hint, so that a sound belonging to it is preferred where
    // the file holds several.
    m_audio.index = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_video.index, nullptr, 0);
    if (m_video.index < 0 && m_audio.index < 0) {
        error = "neither a picture nor a sound in it";
        return false;
    }
    // One stream that cannot be decoded does not spoil the movie: the other plays alone. Only when
    // both are gone does opening fail, with the picture's reason first.
    std::string videoError, audioError;
    if (m_video.index >= 0 && !openCodec(m_video, videoError)) {
        avcodec_free_context(&m_video.codec);
        m_video.index = -1;
    }
    if (m_audio.index >= 0 && !openCodec(m_audio, audioError)) {
        avcodec_free_context(&m_audio.codec);
        m_audio.index = -1;
    }
    if (m_video.index < 0 && m_audio.index < 0) {
        error = !videoError.empty() ? videoError : audioError;
        return false;
    }

    // Files need not begin at time 0. The start is taken off every timestamp, and picture and
    // sound use the same one, which keeps them in step. With a start of 1.4 s and a time base of
    // 1/90000, m_videoStart is 126000, so a picture stamped 126000 is at 0 s.
    const double formatStart =
        m_format->start_time != AV_NOPTS_VALUE ? static_cast<double>(m_format->start_time) / AV_TIME_BASE : 0.0;
    if (m_video.index >= 0) {
        AVStream* st = m_format->streams[m_video.index];
        m_width = m_video.codec->width;
        m_height = m_video.codec->height;
        if (m_width <= 0 || m_height <= 0) {
            avcodec_free_context(&m_video.codec);
            m_video.index = -1;
            m_width = m_height = 0;
        } else {
            m_videoTimeBase = av_q2d(st->time_base);
            m_videoStart = static_cast<std::int64_t>(std::llround(formatStart / m_videoTimeBase));
            const AVRational rate = av_guess_frame_rate(m_format, st, nullptr);
            // The rate is pictures per second and its inverse is the time each one lasts: 25/1
            // gives 0.04 s. An unknown rate leaves the initial value.
            if (rate.num > 0 && rate.den > 0) m_frameDuration = av_q2d(av_inv_q(rate));
        }
    }
    if (m_audio.index >= 0) {
        AVStream* st = m_format->streams[m_audio.index];
        AVCodecContext* c = m_audio.codec;
        AVChannelLayout in{};
        // Some files give a channel count without saying which channel is which; the usual layout
        // for that count is assumed, as the converter needs one.
        if (c->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || c->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, std::max(1, c->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &c->ch_layout);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        m_sampleRate = c->sample_rate > 0 ? static_cast<unsigned>(c->sample_rate) : 0;
        // The player's stream takes 16-bit stereo, so any other layout or sample format is
        // converted. The rate stays that of the file.
        const bool ok = m_sampleRate > 0 &&
                        swr_alloc_set_opts2(&m_swr, &stereo, AV_SAMPLE_FMT_S16, c->sample_rate, &in, c->sample_fmt,
                                            c->sample_rate, 0, nullptr) >= 0 &&
                        swr_init(m_swr) >= 0;
        av_channel_layout_uninit(&in);
        if (!ok) {
            swr_free(&m_swr);
            avcodec_free_context(&m_audio.codec);
            m_audio.index = -1;
            m_sampleRate = 0;
        } else {
            m_audioTimeBase = av_q2d(st->time_base);
            m_audioStart = static_cast<std::int64_t>(std::llround(formatStart / m_audioTimeBase));
        }
    }
    if (m_video.index < 0 && m_audio.index < 0) {
        error = "neither a picture nor a sound it can play";
        return false;
    }
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        m_duration = static_cast<double>(m_format->duration) / AV_TIME_BASE;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet) {
        error = "out of memory";
        return false;
    }
    return true;
}

void Decoder::dropVideo() {
    // Only before start(), since the decoding thread uses the codec without a lock. An index below
    // zero marks the stream as absent, and its packets are then thrown away in readPacket().
    avcodec_free_context(&m_video.codec);
    m_video.index = -1;
}

void Decoder::dropAudio() {
    avcodec_free_context(&m_audio.codec);
    m_audio.index = -1;
}

void Decoder::start() {
    // The done flags are for the other threads and the ended flags for the decoding thread alone.
    // A missing stream counts as finished from the outset, so nobody waits for it. No lock is
    // needed yet, as the thread starts below.
    m_videoDone = !hasVideo();
    m_audioDone = !hasAudio();
    m_video.ended = !hasVideo();
    m_audio.ended = !hasAudio();
    m_thread = std::thread([this] { run(); });
    pthread_setname_np(m_thread.native_handle(), "movie-decoder");
}

// ---- the decoding thread ----------------------------------------------------------------------

void Decoder::run() {
    // The lock is held while the shared state is examined and let go around the FFmpeg work, so
    // that the host and sound threads are not kept waiting by a slow picture.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (m_seekPending) {
            const double target = m_seekTarget;
            // Cleared before the lock is released: a seek asked for while handleSeek() works sets
            // it again and is carried out on the next turn.
            m_seekPending = false;
            lock.unlock();
            handleSeek(target);
            lock.lock();
            continue;
        }
        if (m_failed) {
            // After a failure only a seek or the end of the decoder gives this thread anything to
            // do, and a seek does not clear the failure.
            m_wake.wait(lock);
            continue;
        }
        // A full picture queue normally rests the pictures. While the sound still needs packets,
        // though, picture packets keep arriving; above kMaxPacketBytes they are decoded all the
        // same, and deliverVideo() gives up the oldest queued picture.
        const bool wantVideo = !m_video.ended && (m_frames.size() < kMaxQueuedFrames ||
                                                  m_video.packetBytes > kMaxPacketBytes);
        const bool wantAudio = !m_audio.ended && m_queuedSamples < m_sampleRate;
        if (!wantVideo && !wantAudio) {
            m_wake.wait(lock);
            continue;
        }
        lock.unlock();
        // The sound goes first, because a gap in it is heard at once and it is usually the clock.
        // A picture step follows only if the sound made no progress, and the file is read only if
        // neither stream could go on with what it had.
        bool progressed = wantAudio && pump(m_audio, false) == Pump::Progress;
        if (!progressed && wantVideo) progressed = pump(m_video, true) == Pump::Progress;
        if (!progressed) readPacket();
        lock.lock();
    }
}

void Decoder::handleSeek(double target) {
    const double formatStart =
        m_format->start_time != AV_NOPTS_VALUE ? static_cast<double>(m_format->start_time) / AV_TIME_BASE : 0.0;
    // The target counts from 0 but FFmpeg seeks in the file's own times, so the start is added
    // back.
    const auto ts = static_cast<std::int64_t>((target + formatStart) * AV_TIME_BASE);
    // The upper limit is the target itself, so reading resumes at or before it. For a target of 12
    // s with a key frame at 10 s, the pictures in between are decoded, because later ones depend
    // on them, and deliverVideo() discards them.
    int r = avformat_seek_file(m_format, -1, INT64_MIN, ts, ts, 0);
    if (r < 0) r = av_seek_frame(m_format, -1, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0) {
        fail("cannot seek to " + std::to_string(target) + " s: " + avError(r));
        return;
    }
    // Packets and codec state from the old place must go, or they would mix with the new data. A
    // stream that had ended is open again, unless it is absent.
    for (Stream* s : {&m_video, &m_audio}) {
        clearPackets(*s);
        if (s->codec) avcodec_flush_buffers(s->codec);
        s->flushed = false;
        s->ended = s->index < 0;
        s->errorsInRow = 0;
    }
    m_eof = false;
    m_discardBefore = target;
    // The sound is expected to go on exactly at the target; deliverAudio() cuts or pads the first
    // samples to meet it.
    m_soundPos = target;
    m_lastVideoPts = -1;
}

// Takes one step: hands over a finished frame, else sends one waiting packet, else flushes the
// codec at the end of the file. Runs without the lock. NeedPacket is returned only when none of
// these is possible and the file has more to read.
Decoder::Pump Decoder::pump(Stream& s, bool video) {
    int r = avcodec_receive_frame(s.codec, m_frame);
    if (r == 0) {
        s.errorsInRow = 0;
        if (video)
            deliverVideo();
        else
            deliverAudio();
        av_frame_unref(m_frame);
        return Pump::Progress;
    }
    if (r == AVERROR_EOF) {
        endStream(s, video);
        return Pump::Progress;
    }
    if (r != AVERROR(EAGAIN)) {
        // Damaged data is passed over until a frame succeeds and resets the count: seven such
        // errors in a row are tolerated, the eighth ends the movie. Other errors end it at once.
        if (r != AVERROR_INVALIDDATA || ++s.errorsInRow >= kMaxErrorsInRow) fail(avError(r));
        return Pump::Progress;
    }
    if (!s.packets.empty()) {
        AVPacket* p = s.packets.front();
        s.packets.pop_front();
        s.packetBytes -= static_cast<std::size_t>(p->size);
        r = avcodec_send_packet(s.codec, p);
        // The codec keeps its own reference to the data, so the packet is freed whether it was
        // accepted or not.
        av_packet_free(&p);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            if (r != AVERROR_INVALIDDATA || ++s.errorsInRow >= kMaxErrorsInRow) fail(avError(r));
        }
        return Pump::Progress;
    }
    if (m_eof) {
        // The empty packet makes the codec give out the frames it still holds. If it then asks for
        // more input although none can come, the stream is ended here, so the loop does not turn
        // forever.
        if (s.flushed) {
            endStream(s, video);
        } else {
            avcodec_send_packet(s.codec, nullptr);
            s.flushed = true;
        }
        return Pump::Progress;
    }
    return Pump::NeedPacket;
}

void Decoder::readPacket() {
    const int r = av_read_frame(m_format, m_packet);
    if (r < 0) {
        // Looked at first, because a read error in the stream can otherwise look like an ordinary
        // end of the file and cut the movie short without a reason.
        if (m_format->pb && m_format->pb->error < 0 && m_format->pb->error != AVERROR_EOF)
            fail("cannot read: " + avError(m_format->pb->error));
        else if (r == AVERROR_EOF || (m_format->pb && avio_feof(m_format->pb)))
            m_eof = true;
        else
            fail("cannot read: " + avError(r));
        return;
    }
    Stream* s = m_packet->stream_index == m_video.index   ? &m_video
                : m_packet->stream_index == m_audio.index ? &m_audio
                                                          : nullptr;
    // Packets of other streams, such as subtitles or a second language, and of a stream already
    // ended are dropped; nothing would ever take them out of a queue.
    if (!s || s->ended) {
        av_packet_unref(m_packet);
        return;
    }
    AVPacket* kept = av_packet_alloc();
    if (!kept) {
        av_packet_unref(m_packet);
        fail("out of memory");
        return;
    }
    // The data moves without a copy and leaves m_packet blank for the next read. The queue now
    // owns the packet until pump() or clearPackets() frees it.
    av_packet_move_ref(kept, m_packet);
    s->packetBytes += static_cast<std::size_t>(kept->size);
    s->packets.push_back(kept);
}

void Decoder::deliverVideo() {
    const std::int64_t ts = m_frame->best_effort_timestamp;
    // A picture without a timestamp is placed one picture's length after the previous one.
    const double pts = ts == AV_NOPTS_VALUE ? m_lastVideoPts + m_frameDuration
                                            : seconds(ts - m_videoStart, m_videoTimeBase);
    m_lastVideoPts = pts;
    // The test is on the picture's end, so the one on screen at the target is kept. For a target
    // of 12 s and pictures of 0.04 s, the one at 11.96 s is dropped and the one at 11.98 s stays.
    if (pts + m_frameDuration <= m_discardBefore + 1e-6) return;  // before the place sought

    std::vector<std::uint8_t> pixels;
    {
        // Held just long enough to take a used buffer; the conversion below runs unlocked. With a
        // seek waiting the work would be wasted, so it is not begun.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_seekPending || m_quit) return;
        if (!m_freePictures.empty()) {
            pixels = std::move(m_freePictures.back());
            m_freePictures.pop_back();
        }
    }
    pixels.resize(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4);
    // The converter is kept while the input stays the same and rebuilt when its size or format
    // changes. The output keeps the size given at opening, which the player's texture relies on.
    m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height, static_cast<AVPixelFormat>(m_frame->format),
                                 m_width, m_height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws) {
        fail("cannot convert the picture");
        return;
    }
    std::uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int dstLines[4] = {m_width * 4, 0, 0, 0};
    sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, dstLines);

    std::lock_guard<std::mutex> lock(m_mutex);
    // A seek during the conversion has already changed m_generation, so this old picture would be
    // queued under the new number and shown at the wrong place.
    if (m_seekPending) {
        m_freePictures.push_back(std::move(pixels));
        return;
    }
    if (m_frames.size() >= kMaxQueuedFrames) {  // only when packets of the other stream pile up
        m_freePictures.push_back(std::move(m_frames.front().rgba));
        m_frames.pop_front();
        ++m_dropped;
    }
    m_frames.push_back(VideoFrame{pts, m_generation, std::move(pixels)});
    m_frameReady.notify_one();
}

void Decoder::deliverAudio() {
    const std::int64_t ts = m_frame->best_effort_timestamp;
    const double framePos = ts == AV_NOPTS_VALUE ? m_soundPos : seconds(ts - m_audioStart, m_audioTimeBase);
    // An upper bound that includes what the converter holds back; the true count is known after
    // the conversion.
    const int outMax = swr_get_out_samples(m_swr, m_frame->nb_samples);
    if (outMax <= 0) return;

    std::vector<std::int16_t> samples;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_seekPending || m_quit) return;
        if (!m_freeChunks.empty()) {
            samples = std::move(m_freeChunks.back());
            m_freeChunks.pop_back();
        }
    }
    // Silence fills a gap before the samples (a sound that starts late, or after a seek); samples
    // before the position already played (overlap, or before the place sought) are cut.
    const double rate = m_sampleRate;
    // m_soundPos is where the sound queued so far ends. At 48000 Hz with m_soundPos at 2 s, a
    // frame at 2.01 s gets 480 silent sample pairs in front. Differences of half a sample or less
    // are rounding and are ignored, and gaps of ten seconds or more are not filled.
    const double gap = framePos - m_soundPos;
    const auto silence =
        gap > 0.5 / rate && gap < 10.0 ? static_cast<std::size_t>(std::llround(gap * rate)) : std::size_t{0};
    samples.assign(silence * 2, 0);
    // The silence stays at the front, and the converter writes into the room after it.
    samples.resize(samples.size() + static_cast<std::size_t>(outMax) * 2);
    auto* out = reinterpret_cast<std::uint8_t*>(samples.data() + silence * 2);
    const int n = swr_convert(m_swr, &out, outMax, const_cast<const std::uint8_t**>(m_frame->extended_data),
                              m_frame->nb_samples);
    if (n < 0) {
        if (++m_audio.errorsInRow >= kMaxErrorsInRow) fail(avError(n));
        return;
    }
    samples.resize((silence + static_cast<std::size_t>(n)) * 2);
    std::size_t cut = 0;
    // At 48000 Hz, a frame of 1024 pairs at 1.99 s with m_soundPos at 2 s loses its first 480
    // pairs, and the other 544 join on without a repeat. After a seek, frames wholly before the
    // target are cut to nothing.
    if (gap < -0.5 / rate) cut = std::min(samples.size() / 2, static_cast<std::size_t>(std::llround(-gap * rate)));
    if (cut) samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(cut * 2));
    m_soundPos += static_cast<double>(samples.size() / 2) / rate;
    if (samples.empty()) return;

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_seekPending) return;
        // Counted in pairs of left and right, so run() can compare it with the sample rate to mean
        // one second.
        m_queuedSamples += samples.size() / 2;
        m_chunks.push_back(SoundChunk{m_generation, std::move(samples)});
    }
    m_soundReady.notify_one();
}

void Decoder::endStream(Stream& s, bool video) {
    s.ended = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // seek() has just reset the done flags for the new position, and setting one now would
        // report an end that belongs to the old one.
        if (m_seekPending) return;
        (video ? m_videoDone : m_audioDone) = true;
    }
    m_soundReady.notify_all();
    if (video) m_frameReady.notify_all();
}

void Decoder::fail(const std::string& what) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first failure is kept, since later ones tend to follow from it. Nothing here clears
        // it, and the waits in takeSound() and takeLastFrame() return false from then on.
        if (m_failed) return;
        m_failed = true;
        m_failure = what;
    }
    m_soundReady.notify_all();
    m_frameReady.notify_all();
}

void Decoder::clearPackets(Stream& s) {
    for (AVPacket* p : s.packets) av_packet_free(&p);
    s.packets.clear();
    s.packetBytes = 0;
}

// ---- the host thread --------------------------------------------------------------------------

void Decoder::seek(double target, std::uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The number, the request and the emptied queues change under one lock, so no thread can
        // see the new number with old contents.
        m_generation = generation;
        m_seekPending = true;
        m_seekTarget = target;
        for (VideoFrame& f : m_frames) m_freePictures.push_back(std::move(f.rgba));
        m_frames.clear();
        for (SoundChunk& c : m_chunks) m_freeChunks.push_back(std::move(c.samples));
        m_chunks.clear();
        m_queuedSamples = 0;
        // Reset here rather than on the decoding thread, so that soundFinished() and
        // videoFinished() are right as soon as this returns. The player asks directly after a
        // seek.
        m_videoDone = !hasVideo();
        m_audioDone = !hasAudio();
    }
    m_wake.notify_all();
    m_soundReady.notify_all();
}

// The caller holds m_mutex. Leaves the latest due picture in out and recycles the earlier ones;
// the result counts the pictures of the current generation that were taken.
std::size_t Decoder::takeFramesUpTo(double position, VideoFrame& out) {
    std::size_t taken = 0;
    while (!m_frames.empty() && m_frames.front().pts <= position) {
        VideoFrame& f = m_frames.front();
        if (f.generation == m_generation) {
            if (out.rgba.capacity()) m_freePictures.push_back(std::move(out.rgba));
            out = std::move(f);
            ++taken;
        } else {
            m_freePictures.push_back(std::move(f.rgba));
        }
        m_frames.pop_front();
    }
    return taken;
}

bool Decoder::takeDueFrame(double position, VideoFrame& out) {
    bool took = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t n = takeFramesUpTo(position, out);
        took = n > 0;
        // With pictures at 0, 0.04, 0.08 and 0.12 s and a position of 0.09 s, three are taken, the
        // one at 0.08 s is shown and two count as dropped.
        if (n > 1) m_dropped += n - 1;
    }
    // There is room in the queue again, and the decoding thread may be asleep because it was full.
    if (took) m_wake.notify_one();
    return took;
}

void Decoder::recycle(VideoFrame& frame) {
    // A frame that was never filled has no buffer to give back.
    if (!frame.rgba.capacity()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_freePictures.push_back(std::move(frame.rgba));
    frame.rgba = {};
}

bool Decoder::videoFinished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both are needed: decoding ends while up to a queue's length of pictures is still waiting to
    // be shown.
    return m_videoDone && m_frames.empty();
}

bool Decoder::takeLastFrame(VideoFrame& out, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool took = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const bool ready = m_frameReady.wait_until(lock, deadline, [this] {
            return m_failed || m_quit || !m_frames.empty() || (m_videoDone && !m_seekPending);
        });
        // On a timeout the result is false even if out already holds a picture, because it is not
        // known to be the last one. The caller gives the buffer back.
        if (!ready || m_failed || m_quit) return false;
        if (!m_frames.empty()) {
            // An infinite position makes every queued picture due. Each round keeps the newest and
            // frees the queue, so decoding runs at full speed to the end of the stream.
            if (takeFramesUpTo(std::numeric_limits<double>::infinity(), out) > 0) took = true;
            lock.unlock();
            m_wake.notify_one();
            lock.lock();
            continue;
        }
        if (m_videoDone && !m_seekPending) return took;
    }
}

bool Decoder::failed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

std::string Decoder::failure() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

std::uint64_t Decoder::droppedFrames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

// ---- the sound thread -------------------------------------------------------------------------

bool Decoder::takeSound(SoundChunk& out) {
    // A tenth of a second at least, when that much is queued: SFML keeps three chunks in OpenAL,
    // and chunks of one decoded frame each (23 ms) would run dry whenever its thread is late.
    const std::size_t wanted = std::max<std::size_t>(m_sampleRate / 10, 1) * 2;
    out.samples.clear();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_soundReady.wait(lock, [this] {
            return m_soundHalted || m_quit || m_failed || !m_chunks.empty() || (m_audioDone && !m_seekPending);
        });
        if (m_soundHalted || m_quit || m_failed) return false;
        // Whole chunks are joined until the amount is reached. At 44100 Hz that is 8820 values;
        // chunks of 2048 values give 8192 after four, so a fifth is added. If less is queued, less
        // is returned rather than waiting.
        while (!m_chunks.empty() && out.samples.size() < wanted) {
            SoundChunk& c = m_chunks.front();
            if (c.generation == m_generation) {
                out.samples.insert(out.samples.end(), c.samples.begin(), c.samples.end());
                m_queuedSamples -= c.samples.size() / 2;
            }
            m_freeChunks.push_back(std::move(c.samples));
            m_chunks.pop_front();
        }
        // Chunks of an older generation are recycled without being used, so the loop can come out
        // empty and then waits again.
        if (!out.samples.empty()) break;
        if (m_chunks.empty() && m_audioDone && !m_seekPending) return false;  // the end of the sound
    }
    lock.unlock();
    m_wake.notify_one();
    return true;
}

void Decoder::haltSound(bool on) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag stays up until it is lowered again, so a takeSound() that begins after the
        // notification returns false as well.
        m_soundHalted = on;
    }
    if (on) m_soundReady.notify_all();
}

bool Decoder::soundFinished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_audioDone && m_chunks.empty();
}

}  // namespace sfe::detail
