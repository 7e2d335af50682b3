// Movie playback cost: a generated 1280x720, 30 fps movie decoded, converted to RGBA and uploaded
// through the movie player on a stepped clock, against the same FFmpeg demux and decode calls on
// their own (measured in the same run). Also: the cost for movies of 5, 10 and 20 s (linear in
// the length?), pictures dropped when the 10 s movie plays at normal speed, and the peak memory
// of each run (the queues bound it, whatever the movie's length).
//
//   movie_bench [--no-realtime]     (needs the ffmpeg tool and a display: run under xvfb-run)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <SFML/Window/Context.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "BenchGame.h"
#include "EngineClock.h"
#include "Movie.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFps = 30;

orv::EngineTime g_now{std::chrono::hours(1)};
orv::EngineTime steppedNow() { return g_now; }

bool makeMovie(const std::string& file, int seconds) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=" +
                            std::to_string(kFps) + ":d=" + std::to_string(seconds) +
                            " -f lavfi -i sine=f=440:r=44100:d=" + std::to_string(seconds) +
                            " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest '" + file + "'";
    return std::system(cmd.c_str()) == 0;
}

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}
// Resets the peak to the current size (Linux: writing 5 to clear_refs).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The same demux and decode calls as the player makes (one thread, every packet of the picture
// and sound streams decoded), without conversion or upload.
double decodeAlone(const std::string& file, int& frames) {
    const auto t0 = Clock::now();
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(fmt, nullptr);
    AVCodecContext* ctx[2] = {nullptr, nullptr};
    int index[2];
    index[0] = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    index[1] = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, index[0], nullptr, 0);
    for (int i = 0; i < 2; ++i) {
        if (index[i] < 0) continue;
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[index[i]]->codecpar->codec_id);
        ctx[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx[i], fmt->streams[index[i]]->codecpar);
        ctx[i]->thread_count = 1;
        avcodec_open2(ctx[i], codec, nullptr);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    frames = 0;
    auto drain = [&](int i) {
        while (avcodec_receive_frame(ctx[i], frame) == 0) {
            if (i == 0) ++frames;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        for (int i = 0; i < 2; ++i)
            if (ctx[i] && pkt->stream_index == index[i]) {
                avcodec_send_packet(ctx[i], pkt);
                drain(i);
            }
        av_packet_unref(pkt);
    }
    for (int i = 0; i < 2; ++i)
        if (ctx[i]) {
            avcodec_send_packet(ctx[i], nullptr);
            drain(i);
            avcodec_free_context(&ctx[i]);
        }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Through the player: the clock steps one picture at a time and update() runs until the picture
// due then is shown (the sound is left out: its clock would run in real time).
double throughPlayer(const std::string& file, std::uint64_t& shown, std::uint64_t& dropped) {
    orv::setEngineClock(&steppedNow);
    sfe::Movie::setSoundCheck([] { return false; });
    const auto t0 = Clock::now();
    {
        sfe::Movie movie;
        if (!movie.openFromFile(file)) return -1;
        movie.play();
        while (movie.getStatus() == sfe::Playing) {
            g_now += std::chrono::microseconds(1000000 / kFps);
            // Until the picture due is shown (a step with none due gives up after a while).
            const std::uint64_t before = movie.getShownFrameCount();
            const auto giveUp = Clock::now() + std::chrono::milliseconds(200);
            for (int spins = 0; movie.getStatus() == sfe::Playing && movie.getShownFrameCount() == before &&
                                Clock::now() < giveUp;
                 ++spins) {
                movie.update();
                if (spins > 0) std::this_thread::yield();
            }
        }
        shown = movie.getShownFrameCount();
        dropped = movie.getDroppedFrameCount();
    }
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    orv::setEngineClock(nullptr);
    sfe::Movie::setSoundCheck(nullptr);
    return t;
}

// At normal speed with its sound on the steady clock: update() at 60 steps a second.
void realTime(const std::string& file) {
    sfe::Movie movie;
    if (!movie.openFromFile(file)) return;
    movie.play();
    const auto t0 = Clock::now();
    int steps = 0;
    std::uint64_t dropped = 0;
    std::string where;
    while (movie.getStatus() == sfe::Playing && Clock::now() - t0 < std::chrono::seconds(30)) {
        movie.update();
        if (movie.getDroppedFrameCount() != dropped) {
            dropped = movie.getDroppedFrameCount();
            char at[32];
            std::snprintf(at, sizeof at, " %.2f", movie.getPlayingOffset().asSeconds());
            where += at;
        }
        ++steps;
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(16667) * steps);
    }
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("  normal speed (10 s, sound %s): %.2f s, %llu pictures shown, %llu dropped%s%s\n",
                movie.hasAudio() ? "on" : "off", t, static_cast<unsigned long long>(movie.getShownFrameCount()),
                static_cast<unsigned long long>(movie.getDroppedFrameCount()), where.empty() ? "" : " (at s:",
                where.empty() ? "" : (where + ")").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const bool realtime = !(argc > 1 && std::string(argv[1]) == "--no-realtime");
    av_log_set_level(AV_LOG_QUIET);
    orv::bench::TempGame game;
    sf::Context gl;
    const int lengths[] = {5, 10, 20};
    for (int s : lengths)
        if (!makeMovie("m" + std::to_string(s) + ".mp4", s)) {
            std::printf("movie_bench: the ffmpeg tool could not make the movies\n");
            return 1;
        }
    std::printf("movie_bench: 1280x720, %d fps, H.264 + AAC (libx264 veryfast)\n", kFps);
    double perSecond[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::string file = "m" + std::to_string(lengths[i]) + ".mp4";
        int frames = 0;
        double alone = 1e9, player = 1e9;
        std::uint64_t shown = 0, dropped = 0;
        long peakAlone = 0, peakPlayer = 0;
        for (int round = 0; round < 3; ++round) {  // the best of three, on a shared machine
            resetPeak();
            const long base = statusKb("VmRSS:");
            alone = std::min(alone, decodeAlone(file, frames));
            peakAlone = statusKb("VmHWM:") - base;
            resetPeak();
            const long base2 = statusKb("VmRSS:");
            player = std::min(player, throughPlayer(file, shown, dropped));
            peakPlayer = statusKb("VmHWM:") - base2;
        }
        perSecond[i] = player / lengths[i];
        std::printf("  %2d s: decode alone %7.1f ms (%d pictures)   player %7.1f ms (%llu shown, %llu dropped)   "
                    "player/alone %.2f   peak memory above the start: alone %ld KB, player %ld KB\n",
                    lengths[i], alone * 1000, frames, player * 1000, static_cast<unsigned long long>(shown),
                    static_cast<unsigned long long>(dropped), player / alone, peakAlone, peakPlayer);
    }
    std::printf("  cost per second of movie: 5 s %.1f ms, 10 s %.1f ms, 20 s %.1f ms (20 s / 5 s per second: %.2f)\n",
                perSecond[0] * 1000, perSecond[1] * 1000, perSecond[2] * 1000, perSecond[2] / perSecond[0]);
    if (realtime) realTime("m10.mp4");
    return 0;
}
