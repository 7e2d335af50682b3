/*
 * Defines the FFmpeg functions the engine calls as forwarders, so the engine links without those
 * libraries and maps them at run time. One macro list produces both the table of function pointers
 * and the lookups that fill it; the forwarders at the end are written by hand and must match that
 * list. Whichever comes first, a forwarder or loaded(), triggers the single load attempt, and its
 * result is shared by all later calls. Code that opens a movie has to ask loaded() first, because
 * most forwarders can only answer with a zero when their function is absent.
 */
#include "FFmpegLoader.h"

#include <dlfcn.h>

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Every FFmpeg function the engine calls. A call of one not listed fails to link: add it here and
// a forwarding definition below.
#define ORV_FFMPEG_FUNCTIONS(X)                                                                          \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_channel_layout_uninit)                \
    X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_free) X(av_freep) \
    X(av_guess_frame_rate) X(av_log_set_level) X(av_malloc) X(av_packet_alloc) X(av_packet_free)       \
    X(av_packet_move_ref) X(av_packet_unref) X(av_read_frame) X(av_seek_frame) X(av_strerror)          \
    X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_flush_buffers) X(avcodec_free_context) \
    X(avcodec_get_name) X(avcodec_open2) X(avcodec_parameters_to_context) X(avcodec_receive_frame)     \
    X(avcodec_send_packet) X(avformat_alloc_context) X(avformat_close_input)                           \
    X(avformat_find_stream_info) X(avformat_open_input) X(avformat_seek_file) X(avio_alloc_context)    \
    X(avio_context_free) X(avio_feof) X(swr_alloc_set_opts2) X(swr_convert) X(swr_free)                \
    X(swr_get_out_samples) X(swr_init) X(sws_freeContext) X(sws_getCachedContext) X(sws_scale)

namespace orv::ffmpeg {
namespace {

// Two steps are needed because # does not expand its argument. ORV_STR expands the version macro
// first, so a major version of 59 gives "libavutil.so.59"; with # applied directly the name would
// end in the text LIBAVUTIL_VERSION_MAJOR.
#define ORV_STR2(x) #x
#define ORV_STR(x) ORV_STR2(x)
// The libraries the headers were built for, each after those it needs.
const char* const kLibraries[] = {
    "libavutil.so." ORV_STR(LIBAVUTIL_VERSION_MAJOR),     "libswresample.so." ORV_STR(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." ORV_STR(LIBSWSCALE_VERSION_MAJOR),   "libavcodec.so." ORV_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." ORV_STR(LIBAVFORMAT_VERSION_MAJOR),
};
#undef ORV_STR
#undef ORV_STR2

// One pointer per listed function, under the function's own name and null until resolved. The
// pointers and loaded are separate facts: a pointer may be set although loaded is false.
struct Library {
// The type is taken from the header's declaration, so pointer and function cannot disagree. The ::
// is needed because the member being declared has the same name.
#define ORV_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
    // For av_free this expands to decltype(&::av_free) av_free = nullptr; and so on down the list.
    ORV_FFMPEG_FUNCTIONS(ORV_FFMPEG_MEMBER)
#undef ORV_FFMPEG_MEMBER
    bool loaded = false;
    // Empty as long as nothing has failed; loaded is derived from that.
    std::string why;
};

// The local static makes the load happen once, and threads that arrive meanwhile wait for it to
// finish. A failure is kept as well: libraries installed later are noticed only after a restart.
const Library& library() {
    static const Library lib = [] {
        Library l;
        // Nothing closes these handles, so the libraries stay mapped and the function pointers
        // stay valid after the array is gone.
        void* handles[std::size(kLibraries)] = {};
        for (size_t i = 0; i < std::size(kLibraries); ++i) {
            // RTLD_NOW resolves every function a library needs here, so a broken installation
            // shows up at load and not in the middle of a movie. RTLD_LOCAL keeps the libraries'
            // symbols out of the global scope, which is why they are looked up by handle.
            handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
            if (!handles[i]) {
                // Read at once, since a later dl call would replace the message, and tested
                // because dlerror may return null.
                const char* error = dlerror();
                l.why = std::string("the FFmpeg library ") + kLibraries[i] + " cannot be loaded" +
                        (error ? std::string(" (") + error + ")" : std::string());
                // Leaves with loaded false and every function pointer still null.
                return l;
            }
        }
        auto find = [&](const char* name) -> void* {
            // Searching by handle finds the library's function. A search of the global scope could
            // find the forwarder of the same name below, which would then call itself.
            for (void* h : handles)
                if (void* f = dlsym(h, name)) return f;
            // Keeps the first missing name only; the lookups go on, so the remaining pointers are
            // still filled in.
            if (l.why.empty()) l.why = std::string("the FFmpeg libraries have no function ") + name;
            return nullptr;
        };
// For av_free this expands to l.av_free = reinterpret_cast<...>(find("av_free")). POSIX lets the
// void* from dlsym be converted to a function pointer.
#define ORV_FFMPEG_RESOLVE(name) l.name = reinterpret_cast<decltype(l.name)>(find(#name));
        ORV_FFMPEG_FUNCTIONS(ORV_FFMPEG_RESOLVE)
#undef ORV_FFMPEG_RESOLVE
        l.loaded = l.why.empty();
        return l;
    }();
    return lib;
}

// Calls the loaded function; without the libraries it does nothing and gives the type's zero
// (the movie layer asks loaded() before it opens a movie, so only clean-up reaches this).
template <class F, class... A>
auto forward(F f, A... a) -> decltype(f(a...)) {
    using R = decltype(f(a...));
    // R() is null for a pointer, 0 for an int, 0/0 for AVRational, and also valid for void, so one
    // template serves every return type.
    if (!f) return R();
    return f(a...);
}

}  // namespace

bool loaded() { return library().loaded; }
// Empty after a successful load. Asking this first also triggers the load, so it needs no earlier
// loaded(), and the reference stays good for the life of the process.
const std::string& whyNotLoaded() { return library().why; }

}  // namespace orv::ffmpeg

using orv::ffmpeg::forward;
using orv::ffmpeg::library;

// Needs at least one argument, as an empty list would leave a stray comma. The functions without
// parameters therefore test their pointer by hand.
#define ORV_CALL(name, ...) forward(library().name, __VA_ARGS__)

extern "C" {

int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) {
    return ORV_CALL(av_channel_layout_copy, dst, src);
}
void av_channel_layout_default(AVChannelLayout* layout, int channels) {
    ORV_CALL(av_channel_layout_default, layout, channels);
}
void av_channel_layout_uninit(AVChannelLayout* layout) { ORV_CALL(av_channel_layout_uninit, layout); }
// The fallback 0 is also a valid stream index, so the result means something only for an input
// that was really opened.
int av_find_best_stream(AVFormatContext* ic, enum AVMediaType type, int wanted, int related,
                        const AVCodec** decoder, int flags) {
    return ORV_CALL(av_find_best_stream, ic, type, wanted, related, decoder, flags);
}
AVFrame* av_frame_alloc(void) { return library().av_frame_alloc ? library().av_frame_alloc() : nullptr; }
void av_frame_free(AVFrame** frame) { ORV_CALL(av_frame_free, frame); }
void av_frame_unref(AVFrame* frame) { ORV_CALL(av_frame_unref, frame); }
void av_free(void* ptr) { ORV_CALL(av_free, ptr); }
void av_freep(void* ptr) { ORV_CALL(av_freep, ptr); }
AVRational av_guess_frame_rate(AVFormatContext* ctx, AVStream* stream, AVFrame* frame) {
    return ORV_CALL(av_guess_frame_rate, ctx, stream, frame);
}
void av_log_set_level(int level) { ORV_CALL(av_log_set_level, level); }
// Null when the libraries could not be opened, like the other allocators here, so the clean-up
// calls that then do nothing leave no memory behind.
void* av_malloc(size_t size) { return ORV_CALL(av_malloc, size); }
AVPacket* av_packet_alloc(void) { return library().av_packet_alloc ? library().av_packet_alloc() : nullptr; }
void av_packet_free(AVPacket** packet) { ORV_CALL(av_packet_free, packet); }
void av_packet_move_ref(AVPacket* dst, AVPacket* src) { ORV_CALL(av_packet_move_ref, dst, src); }
void av_packet_unref(AVPacket* packet) { ORV_CALL(av_packet_unref, packet); }
// 0 is this function's success code too. Without the libraries avformat_open_input reports an
// error, so a caller that heeds it never gets as far as reading.
int av_read_frame(AVFormatContext* s, AVPacket* packet) { return ORV_CALL(av_read_frame, s, packet); }
int av_seek_frame(AVFormatContext* s, int stream, int64_t timestamp, int flags) {
    return ORV_CALL(av_seek_frame, s, stream, timestamp, flags);
}
int av_strerror(int error, char* buffer, size_t size) {
    // Callers print the buffer, so it is made an empty string rather than left unset. AVERROR
    // negates the code: ENOSYS is 38 on x86-64 Linux, which gives -38.
    if (!library().loaded) {
        if (buffer && size > 0) buffer[0] = '\0';
        return AVERROR(ENOSYS);
    }
    return library().av_strerror(error, buffer, size);
}
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) { return ORV_CALL(avcodec_alloc_context3, codec); }
const AVCodec* avcodec_find_decoder(enum AVCodecID id) { return ORV_CALL(avcodec_find_decoder, id); }
void avcodec_flush_buffers(AVCodecContext* ctx) { ORV_CALL(avcodec_flush_buffers, ctx); }
void avcodec_free_context(AVCodecContext** ctx) { ORV_CALL(avcodec_free_context, ctx); }
const char* avcodec_get_name(enum AVCodecID id) {
    // Gives printable text instead of the null that forward() would return.
    return library().avcodec_get_name ? library().avcodec_get_name(id) : "unknown";
}
int avcodec_open2(AVCodecContext* ctx, const AVCodec* codec, AVDictionary** options) {
    return ORV_CALL(avcodec_open2, ctx, codec, options);
}
int avcodec_parameters_to_context(AVCodecContext* codec, const AVCodecParameters* par) {
    return ORV_CALL(avcodec_parameters_to_context, codec, par);
}
int avcodec_receive_frame(AVCodecContext* ctx, AVFrame* frame) { return ORV_CALL(avcodec_receive_frame, ctx, frame); }
int avcodec_send_packet(AVCodecContext* ctx, const AVPacket* packet) {
    return ORV_CALL(avcodec_send_packet, ctx, packet);
}
AVFormatContext* avformat_alloc_context(void) {
    return library().avformat_alloc_context ? library().avformat_alloc_context() : nullptr;
}
void avformat_close_input(AVFormatContext** s) { ORV_CALL(avformat_close_input, s); }
int avformat_find_stream_info(AVFormatContext* ic, AVDictionary** options) {
    return ORV_CALL(avformat_find_stream_info, ic, options);
}
int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options) {
    // A zero would tell the caller that *ps is an open input, so this answers with an error and
    // leaves ps alone. It tests loaded, not its own pointer, because that pointer may be set while
    // another function is missing.
    if (!library().loaded) return AVERROR(ENOSYS);
    return library().avformat_open_input(ps, url, fmt, options);
}
int avformat_seek_file(AVFormatContext* s, int stream, int64_t minTs, int64_t ts, int64_t maxTs, int flags) {
    return ORV_CALL(avformat_seek_file, s, stream, minTs, ts, maxTs, flags);
}
AVIOContext* avio_alloc_context(unsigned char* buffer, int size, int writeFlag, void* opaque,
                                int (*readPacket)(void*, uint8_t*, int), int (*writePacket)(void*, uint8_t*, int),
                                int64_t (*seek)(void*, int64_t, int)) {
    return ORV_CALL(avio_alloc_context, buffer, size, writeFlag, opaque, readPacket, writePacket, seek);
}
void avio_context_free(AVIOContext** s) { ORV_CALL(avio_context_free, s); }
int avio_feof(AVIOContext* s) { return ORV_CALL(avio_feof, s); }
int swr_alloc_set_opts2(struct SwrContext** ps, AVChannelLayout* outLayout, enum AVSampleFormat outFormat,
                        int outRate, AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate,
                        int logOffset, void* logCtx) {
    // As in avformat_open_input, 0 would mean success and send the caller on with a context that
    // was never made.
    if (!library().loaded) return AVERROR(ENOSYS);
    return library().swr_alloc_set_opts2(ps, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset,
                                         logCtx);
}
int swr_convert(struct SwrContext* s, uint8_t** out, int outCount, const uint8_t** in, int inCount) {
    return ORV_CALL(swr_convert, s, out, outCount, in, inCount);
}
void swr_free(struct SwrContext** s) { ORV_CALL(swr_free, s); }
int swr_get_out_samples(struct SwrContext* s, int inSamples) { return ORV_CALL(swr_get_out_samples, s, inSamples); }
int swr_init(struct SwrContext* s) { return ORV_CALL(swr_init, s); }
void sws_freeContext(struct SwsContext* c) { ORV_CALL(sws_freeContext, c); }
// May free c and return a different context, so the caller must store the result in place of c.
struct SwsContext* sws_getCachedContext(struct SwsContext* c, int srcW, int srcH, enum AVPixelFormat srcFormat,
                                        int dstW, int dstH, enum AVPixelFormat dstFormat, int flags,
                                        SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param) {
    return ORV_CALL(sws_getCachedContext, c, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter,
                    dstFilter, param);
}
// The result counts the output rows, so the fallback 0 truthfully says that dst was not written.
int sws_scale(struct SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
              int srcSliceH, uint8_t* const dst[], const int dstStride[]) {
    return ORV_CALL(sws_scale, c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride);
}

}  // extern "C"
