// The player window's view and the cover frames (see files/FMVideoDevice.h):
// Qt Multimedia and its widgets, and the FFmpeg libraries, are linked here only.
#include "files/FMVideoDevice.h"

#include <QCoreApplication>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

struct FMVideoPlayer {
    std::unique_ptr<QMediaPlayer> player;
    QVideoWidget* widget = nullptr; // owned by whoever embeds it, else deleted here
    void (*ended)(void*) = nullptr;
    void* context = nullptr;
};

namespace {

QUrl urlOf(const char* source, bool isLocalFile) {
    const QString text = QString::fromUtf8(source ? source : "");
    return isLocalFile ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode);
}

FMVideoPlayer* open(void (*ended)(void*), void* context) {
    auto* p = new FMVideoPlayer;
    p->player = std::make_unique<QMediaPlayer>();
    p->widget = new QVideoWidget;
    p->player->setVideoOutput(p->widget);
    p->ended = ended;
    p->context = context;
    QObject::connect(p->player.get(), &QMediaPlayer::mediaStatusChanged, p->player.get(),
                     [p](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::LoadedMedia) p->player->play();
                         if (status == QMediaPlayer::EndOfMedia && p->ended) p->ended(p->context);
                     });
    return p;
}

void close(FMVideoPlayer* p) {
    if (!p) return;
    p->player->stop();
    p->player->setVideoOutput(static_cast<QObject*>(nullptr));
    if (p->widget && !p->widget->parent()) delete p->widget;
    delete p;
}

void* view(FMVideoPlayer* p) { return p->widget; }

void load(FMVideoPlayer* p, const char* source, bool isLocalFile) { p->player->setSource(urlOf(source, isLocalFile)); }
void play(FMVideoPlayer* p) { p->player->play(); }
void pause(FMVideoPlayer* p) { p->player->pause(); }
void stop(FMVideoPlayer* p) {
    p->player->pause();
    p->player->setSource(QUrl());
}

// Cover frames: demuxed and decoded by FFmpeg on the calling thread, with
// no player and no event loop. Local files are read through the file
// protocol only and remote ones over http(s) only, so a crafted file (a
// playlist naming other files or addresses) reaches nothing else.
struct FrameDeadline {
    std::chrono::steady_clock::time_point until;
};

int interrupted(void* opaque) {
    return std::chrono::steady_clock::now() > static_cast<FrameDeadline*>(opaque)->until ? 1 : 0;
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

bool frame(const char* source, bool isLocalFile, double seconds, int timeoutMs,
           void (*deliver)(void*, const unsigned char*, int, int, int), void* context) {
    if (!source || !*source || !deliver) return false;
    av_log_set_level(AV_LOG_QUIET);
    FrameDeadline deadline{std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1))};
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return false;
    raw->interrupt_callback.callback = &interrupted;
    raw->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", isLocalFile ? "file" : "http,https,tcp,tls", 0);
    const std::string location = isLocalFile ? std::string("file:") + source : std::string(source);
    const int opened = avformat_open_input(&raw, location.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return false; // `raw` is freed by a failed open
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return false;
    AVStream* video = format->streams[stream];
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), video->codecpar) < 0) return false;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return false;

    const double base = av_q2d(video->time_base);
    const int64_t target = base > 0 ? int64_t(seconds / base) : 0;
    if (target > 0) av_seek_frame(format.get(), stream, target, AVSEEK_FLAG_BACKWARD); // failing: from the start

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> decoded(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameCloser> kept(av_frame_alloc());
    if (!packet || !decoded || !kept) return false;
    bool have = false;
    bool reached = false;
    // Takes the frames the decoder has: the first at or after the time asked
    // for ends the search; until then the latest one is kept (a video shorter
    // than that time gives its last frame).
    const auto drain = [&] {
        while (!reached && avcodec_receive_frame(decoder.get(), decoded.get()) == 0) {
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), decoded.get());
            have = true;
            const int64_t at = kept->best_effort_timestamp;
            if (at == AV_NOPTS_VALUE || base <= 0 || double(at) * base + 0.02 >= seconds) reached = true;
        }
    };
    const auto decodeOn = [&] {
        for (int packets = 0; !reached && packets < 5000 && !interrupted(&deadline); ++packets) {
            const int read = av_read_frame(format.get(), packet.get());
            if (read < 0) {
                avcodec_send_packet(decoder.get(), nullptr); // the end: what the decoder still holds
                drain();
                break;
            }
            if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0) drain();
            av_packet_unref(packet.get());
        }
    };
    decodeOn();
    if (!have && target > 0 && !interrupted(&deadline)) {
        // Asked past the end: from the start, to the last frame.
        avcodec_flush_buffers(decoder.get());
        if (av_seek_frame(format.get(), stream, 0, AVSEEK_FLAG_BACKWARD) >= 0) decodeOn();
    }
    if (!have || kept->width <= 0 || kept->height <= 0 || kept->width > 16384 || kept->height > 16384) return false;

    const int w = kept->width;
    const int h = kept->height;
    std::unique_ptr<SwsContext, ScaleCloser> scale(sws_getContext(w, h, AVPixelFormat(kept->format), w, h,
                                                                  AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                                                  nullptr));
    if (!scale) return false;
    // BGRA bytes are 32-bit ARGB words on this little-endian machine.
    const int stride = w * 4;
    std::vector<unsigned char> pixels(size_t(stride) * size_t(h));
    uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    if (sws_scale(scale.get(), kept->data, kept->linesize, 0, h, planes, strides) != h) return false;
    deliver(context, pixels.data(), w, h, stride);
    return true;
}

const FMVideoDeviceCalls kCalls = {kFMVideoDeviceCallsVersion, open, close, view, load, play, pause, stop, frame};

} // namespace

extern "C" __attribute__((visibility("default"))) const FMVideoDeviceCalls* quib_video_calls() { return &kCalls; }
