/*
 * Turns raw pictures and sound into a video file through FFmpeg, with one encoding thread for each
 * started recording. The exported calls look the handle up in a locked table and pass the work to
 * its Recording, whose push methods check the data and append a Job to a bounded queue. run()
 * takes the jobs in order of arrival, converts and encodes them, and send() gives the packets to
 * the muxer. One thread at a time works the FFmpeg objects: open() before the worker exists, then
 * the worker, then finish() once stop() has joined it.
 */
#include "recorder/Recorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DiskSync.h"
#include "base/Path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// Bounds the memory as well as the delay: at 640x480 a picture is 921600 bytes, so a full queue
// holds about 59 MB.
constexpr int kMaxQueuedFrames = 64;  // about 2.5 s at 25 fps
constexpr int kMaxQueuedAudioSeconds = 10;
// At 25 fps this is 10 s of repeated pictures, which bounds the work that one late frame can
// cause.
constexpr std::int64_t kMaxRepeatedFrames = 250;   // a longer gap just jumps ahead
constexpr std::int64_t kMpegMuxRate = 40'000'000;  // bits a second
// How far the sound may trail the pictures before silence stands in for it. Muxers hold the
// pictures back until there is sound to interleave them with, so without a microphone nothing
// would reach the file before the end; a microphone's own delay stays well below this, so its
// sound is never pushed back by silence put before it.
constexpr double kMaxSoundLagSeconds = 1.0;
// What was encoded leaves the muxer's output buffer for the file each second of pictures, and
// reaches the disk itself every few: a killed program or a power cut loses only the last seconds.
constexpr double kFlushEverySeconds = 1.0;
constexpr int kFlushesPerDiskSync = 3;

void logLine(const char* text, const std::string& detail = {}) {
    std::printf("[recorder] %s%s%s\n", text, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stdout);
}

// The calling thread's last open failure (see lastOpenFailure).
thread_local dova::recorder::OpenFailure t_openFailure;

// Takes effect for the calling thread only, so two threads that open recordings at once do not see
// each other's reason.
void failOpen(bool fileFault, const std::string& reason) {
    t_openFailure.fileFault = fileFault;
    t_openFailure.reason = reason;
}

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// A dot before the last slash belongs to a folder name: "a.b/clip" has no extension, while
// "clip.AVI" gives "avi". Both kinds of slash count.
std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Container short name by extension; unknown extensions by codec kind.
const char* containerFor(const std::string& ext, int kind) {
    // The extension wins over the codec kind, so a file named .mp4 gets that container even with
    // kind 8. A null result means that neither is known, and open() refuses the recording.
    if (ext == "mpg" || ext == "mpeg") return "mpeg";
    if (ext == "avi") return "avi";
    if (ext == "flv") return "flv";
    if (ext == "3gp") return "3gp";
    if (ext == "mp4") return "mp4";
    if (ext == "mov") return "mov";
    switch (kind) {
        case 7:
        case 9:
            return "mpeg";
        case 8:
            return "avi";
        case 10:
            return "flv";
        case 11:
            return "3gp";
        default:
            return nullptr;
    }
}

bool isH263Size(int w, int h) {
    static constexpr int sizes[][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
    for (const auto& s : sizes)
        if (s[0] == w && s[1] == h) return true;
    return false;
}

// A 3gp file of 176x144 gets H.263, one of 320x240 gets MPEG-4. The avi, mp4 and mov containers
// end at the last line whatever their size.
AVCodecID videoCodecFor(const std::string& container, int w, int h) {
    if (container == "mpeg") return AV_CODEC_ID_MPEG1VIDEO;
    if (container == "flv") return AV_CODEC_ID_FLV1;
    if (container == "3gp" && isH263Size(w, h)) return AV_CODEC_ID_H263;
    return AV_CODEC_ID_MPEG4;
}

bool isQuickTimeFamily(const std::string& container) {
    return container == "mp4" || container == "mov" || container == "3gp";
}

AVCodecID audioCodecFor(const std::string& container) {
    if (container == "mpeg") return AV_CODEC_ID_MP2;
    if (container == "avi" || container == "flv") return AV_CODEC_ID_MP3;
    return AV_CODEC_ID_AAC;
}

// Returns the wanted rate if the encoder has it, else the next higher one, so that no sound is
// lost to a lower rate; only when all are lower does it take the highest. With 16000, 22050 and
// 44100 on offer, 11025 gives 16000 and 96000 gives 44100. A null list means the encoder names no
// limits.
int pickSampleRate(const AVCodec* codec, int wanted) {
    if (!codec->supported_samplerates) return wanted;
    int best = 0, highest = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == wanted) return wanted;
        highest = std::max(highest, *r);
        if (*r > wanted && (best == 0 || *r < best)) best = *r;
    }
    return best ? best : highest;
}

// One queued picture or chunk of sound. The slot is set for pictures only; sound is placed by
// counting its samples.
struct Job {
    bool video = false;
    std::int64_t slot = 0;
    std::vector<std::uint8_t> bytes;
};

// One recording from open file to closed file. The callers' threads touch the queue, the state and
// the origin under m_lock, while the encoder side belongs to the worker and needs no lock. The
// state only moves forward, and a recording that was opened but not started can go straight to
// Stopped.
class Recording {
public:
    // A recording whose open() failed is cleaned up this way too: there is no thread to join, and
    // finish() skips the trailer and frees what was made so far.
    ~Recording() { stop(); }

    bool open(const tAVInitParam& p);
    bool start();
    int pushVideo(const char* frame, int frameSize, std::uint32_t tick);
    int pushAudio(const char* samples, int size, std::uint32_t tick);
    void stop();
    long long dropped() const { return m_dropped.load(); }
    std::string failure();

private:
    bool openVideo(const AVCodec* codec, AVCodecID id);
    bool openAudio(AVCodecID id, int bitRate);
    void run();
    void encodeFrame(const std::uint8_t* rgb, std::int64_t slot);
    void encodeAudio(const std::uint8_t* s16, int bytes);
    void drainFifo(bool final);
    std::int64_t soundSamplesAtSlot(std::int64_t slot) const;
    void padSoundTo(std::int64_t samples);
    void flushOnSchedule(std::int64_t slot);
    void send(AVCodecContext* enc, AVStream* st, AVFrame* frame);
    void finish();
    void release();
    void noteWriteFailure(const std::string& reason);
    void noteOrigin(std::uint32_t tick);

    // Owns both streams below, which go when it is freed; the two codec contexts are separate and
    // are freed on their own.
    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_venc = nullptr;
    AVCodecContext* m_aenc = nullptr;
    AVStream* m_vst = nullptr;
    AVStream* m_ast = nullptr;
    SwsContext* m_sws = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_vframe = nullptr;
    AVFrame* m_aframe = nullptr;
    AVPacket* m_pkt = nullptr;
    // Tells finish() whether there is a file to complete. Without a header no packet and no
    // trailer may be written.
    bool m_headerWritten = false;
    // Atomic because the push methods read it without the lock while the worker may set it.
    std::atomic<bool> m_writeFailed{false};
    std::string m_failure;  // under m_lock

    // Set in open() before the handle is given out and not changed later, so every thread may read
    // them without the lock.
    int m_width = 0, m_height = 0, m_inRate = 0, m_inChannels = 0;
    double m_fps = 25.0;
    std::int64_t m_lastEncodedSlot = -1;
    // Samples given to the sound encoder so far, which is also the time stamp of the next sound
    // frame.
    std::int64_t m_audioPts = 0;
    std::int64_t m_nextFlushSlot = 0;
    int m_flushes = 0;
    std::unique_ptr<dova::recorder::DiskSync> m_diskSync;

    enum class State { Ready, Running, Stopped };
    std::mutex m_lock;  // queue, state, origin
    std::condition_variable m_wake;
    // Pictures and sound share one queue, so they reach the muxer roughly in the order in which
    // they belong. The two counters below bound them separately, so a flood of pictures leaves
    // room for sound.
    std::deque<Job> m_queue;
    int m_queuedFrames = 0;
    std::size_t m_queuedAudioBytes = 0;
    State m_state = State::Ready;
    bool m_haveOrigin = false;
    std::uint32_t m_origin = 0;
    // Starts below slot 0 so that the first picture is accepted. The pushing side uses it;
    // m_lastEncodedSlot is its counterpart on the worker.
    std::int64_t m_lastQueuedSlot = -1;
    std::vector<std::vector<std::uint8_t>> m_spareFrames;  // encoded frames' buffers, reused
    std::atomic<long long> m_dropped{0};

    std::mutex m_stopLock;  // one stop at a time; the file is finished once
    std::thread m_worker;
    bool m_finished = false;
};

bool Recording::open(const tAVInitParam& p) {
    const tAVStreamParam& in = p.input;
    // The name must end within its own array before it may be read as a string, so this check
    // comes before everything else that uses it.
    const void* end = std::memchr(p.fileName, 0, sizeof p.fileName);
    if (!end || p.fileName[0] == 0) {
        logLine("refused: the file name is empty or not terminated");
        return false;
    }
    // Sides must be even because the encoders get YUV 4:2:0 pictures, which keep one colour sample
    // for each 2x2 block.
    if (in.width < 16 || in.height < 16 || in.width > 4096 || in.height > 4096 || in.width % 2 ||
        in.height % 2 || in.bitsPerPixel != 24) {
        logLine("refused: unsupported frame format", std::to_string(in.width) + "x" +
                                                         std::to_string(in.height) + "x" +
                                                         std::to_string(in.bitsPerPixel));
        return false;
    }
    // Written as a negated range so that a NaN rate, which fails every comparison, is refused too.
    if (!(in.framesPerSecond > 0.0 && in.framesPerSecond <= 120.0)) {
        logLine("refused: unsupported frame rate");
        return false;
    }
    // A sample rate of 0 means a recording without a sound track; m_aenc then stays null and
    // pushAudio() turns every chunk down.
    const bool withAudio = in.audioSamplesPerSecond != 0;
    if (withAudio && (in.audioSamplesPerSecond < 8000 || in.audioSamplesPerSecond > 96000 ||
                      in.audioChannels < 1 || in.audioChannels > 2 || in.bitsPerAudioSample != 16)) {
        logLine("refused: unsupported sound format");
        return false;
    }
    m_width = in.width;
    m_height = in.height;
    m_fps = in.framesPerSecond;
    m_inRate = in.audioSamplesPerSecond;
    m_inChannels = in.audioChannels;

    const std::string path = dova::resolvePath(std::string_view(p.fileName));
    const char* container = containerFor(lowerExtension(path), p.output.codecKind);
    if (!container) {
        logLine("refused: unknown codec kind", std::to_string(p.output.codecKind));
        return false;
    }
    // The container is named outright rather than guessed from the path, so an unknown extension
    // still gets the one that its codec kind chose.
    int rc = avformat_alloc_output_context2(&m_fmt, nullptr, container, path.c_str());
    if (rc < 0 || !m_fmt) {
        logLine("no muxer", container);
        return false;
    }
    // Both encoders have to be open and their streams added before the header is written, because
    // the header describes them.
    const AVCodecID vid = videoCodecFor(container, m_width, m_height);
    const AVCodec* vcodec = avcodec_find_encoder(vid);
    if (!vcodec || !openVideo(vcodec, vid)) return false;
    if (withAudio) {
        const int bitRate =
            p.output.audioBitRate >= 8000 && p.output.audioBitRate <= 192000 ? p.output.audioBitRate : 64000;
        if (!openAudio(audioCodecFor(container), bitRate)) return false;
    }
    // A format with this flag does without a file handle of its own, so pb stays null; that is why
    // later steps test pb first.
    if (!(m_fmt->oformat->flags & AVFMT_NOFILE)) {
        rc = avio_open(&m_fmt->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            logLine("cannot create the file", path + " (" + avError(rc) + ")");
            failOpen(true, "the file " + path + " cannot be created: " + avError(rc));
            return false;
        }
    }
    // A program stream's multiplexer clocks its packets out at its mux rate, which it takes from
    // the streams' nominal bit rates. A picture the encoder cannot squeeze to its rate (a camera's
    // noise, a busy scene) makes the stream larger than that: the clock then passes each picture's
    // decoding time before the picture is out, and FFmpeg logs a buffer underflow for nearly every
    // packet. A mux rate well above any rate these sizes reach keeps the clock behind the pictures.
    if (std::string(container) == "mpeg") av_opt_set_int(m_fmt->priv_data, "muxrate", kMpegMuxRate, 0);
    // A QuickTime-family file otherwise keeps its whole index in memory and writes it, with the
    // only description of its streams, when it is finished: a recording cut short would not play.
    // Written in fragments (each at a key frame, a second or more apart) every fragment on disk
    // plays; the random-access index at the end lets players seek in a finished file.
    AVDictionary* options = nullptr;
    if (isQuickTimeFamily(container)) {
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        av_dict_set_int(&options, "min_frag_duration", static_cast<std::int64_t>(kFlushEverySeconds * 1e6),
                        0);
    }
    rc = avformat_write_header(m_fmt, &options);
    // The muxer takes out the options it knows; what is left in the dictionary has to be freed
    // whether or not the header was accepted.
    av_dict_free(&options);
    if (rc < 0) {
        logLine("the container refused the streams", avError(rc));
        return false;
    }
    // The header must reach the file now: a disk that is already full shows here, not later.
    avio_flush(m_fmt->pb);
    if (m_fmt->pb && m_fmt->pb->error < 0) {
        logLine("cannot write the file", path + " (" + avError(m_fmt->pb->error) + ")");
        failOpen(true, "the file " + path + " cannot be written: " + avError(m_fmt->pb->error));
        return false;
    }
    // From here on finish() completes the file even if no picture arrives. The disk sync opens the
    // path itself, so it can only be made once the file exists.
    m_headerWritten = true;
    if (m_fmt->pb) m_diskSync = std::make_unique<dova::recorder::DiskSync>(path);
    m_pkt = av_packet_alloc();
    return m_pkt != nullptr;
}

bool Recording::openVideo(const AVCodec* codec, AVCodecID id) {
    m_venc = avcodec_alloc_context3(codec);
    if (!m_venc) return false;
    m_venc->codec_id = id;
    m_venc->width = m_width;
    m_venc->height = m_height;
    m_venc->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick of the encoder's clock is one picture, so a slot number serves directly as a time
    // stamp. 25.0 becomes 25/1 and a tick of 1/25 s; the large limit keeps rates such as
    // 30000/1001 exact.
    const AVRational rate = av_d2q(m_fps, 1001000);
    m_venc->time_base = av_inv_q(rate);
    m_venc->framerate = rate;
    // A key frame at least every 12 pictures, about half a second at 25 fps, gives players points
    // to start from. Without B-frames the packets leave in the order of the pictures.
    m_venc->gop_size = 12;
    m_venc->max_b_frames = 0;
    // A quarter of a bit per pixel: 320x240 at 25 fps gives 480000 bits a second. The 64-bit cast
    // comes first so that the product cannot overflow an int.
    m_venc->bit_rate = static_cast<std::int64_t>(m_width) * m_height * m_fps / 4;
    // Some containers want the codec's setup data in their own header. The flag only works if it
    // is set before the encoder opens, and the parameters are copied to the stream after that.
    if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER) m_venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(m_venc, codec, nullptr);
    if (rc < 0) {
        logLine("the video encoder refused the format", std::string(codec->name) + " (" + avError(rc) + ")");
        return false;
    }
    m_vst = avformat_new_stream(m_fmt, nullptr);
    if (!m_vst) return false;
    m_vst->time_base = m_venc->time_base;
    m_vst->avg_frame_rate = rate;
    if (avcodec_parameters_from_context(m_vst->codecpar, m_venc) < 0) return false;
    m_sws = sws_getContext(m_width, m_height, AV_PIX_FMT_RGB24, m_width, m_height, AV_PIX_FMT_YUV420P,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    m_vframe = av_frame_alloc();
    if (!m_sws || !m_vframe) return false;
    m_vframe->format = AV_PIX_FMT_YUV420P;
    m_vframe->width = m_width;
    m_vframe->height = m_height;
    return av_frame_get_buffer(m_vframe, 0) >= 0;
}

bool Recording::openAudio(AVCodecID id, int bitRate) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        logLine("no sound encoder", avcodec_get_name(id));
        return false;
    }
    int rc = -1;
    // Tries the wanted bit rate first and 32000 if the encoder refuses it, as some do for low
    // sample rates. A context that failed to open is not used again, so each try starts with a
    // fresh one.
    for (const int rate : {bitRate, 32000}) {
        avcodec_free_context(&m_aenc);
        m_aenc = avcodec_alloc_context3(codec);
        if (!m_aenc) return false;
        m_aenc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        m_aenc->sample_rate = pickSampleRate(codec, m_inRate);
        av_channel_layout_default(&m_aenc->ch_layout, m_inChannels);
        m_aenc->bit_rate = rate;
        m_aenc->time_base = AVRational{1, m_aenc->sample_rate};
        if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER) m_aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(m_aenc, codec, nullptr);
        if (rc >= 0) break;
    }
    if (rc < 0) {
        logLine("the sound encoder refused the format", std::string(codec->name) + " (" + avError(rc) + ")");
        return false;
    }
    m_ast = avformat_new_stream(m_fmt, nullptr);
    if (!m_ast) return false;
    m_ast->time_base = m_aenc->time_base;
    if (avcodec_parameters_from_context(m_ast->codecpar, m_aenc) < 0) return false;

    AVChannelLayout inLayout;
    // The input has as many channels as the encoder, so the resampler changes only the rate and
    // the sample format.
    av_channel_layout_default(&inLayout, m_inChannels);
    rc = swr_alloc_set_opts2(&m_swr, &m_aenc->ch_layout, m_aenc->sample_fmt, m_aenc->sample_rate, &inLayout,
                             AV_SAMPLE_FMT_S16, m_inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || swr_init(m_swr) < 0) return false;
    // Encoders want frames of a fixed length while chunks come in any length; this buffer stands
    // between them. 4096 is only the starting size, as it grows when written to.
    m_fifo = av_audio_fifo_alloc(m_aenc->sample_fmt, m_aenc->ch_layout.nb_channels, 4096);
    m_aframe = av_frame_alloc();
    return m_fifo && m_aframe;
}

bool Recording::start() {
    std::lock_guard lk(m_lock);
    // Only a fresh recording can start, so there is at most one worker, and a stopped recording
    // stays stopped.
    if (m_state != State::Ready) return false;
    m_state = State::Running;
    m_worker = std::thread([this] { run(); });
    return true;
}

// Call with m_lock held. The first tick from either pictures or sound becomes time zero for the
// whole recording.
void Recording::noteOrigin(std::uint32_t tick) {
    if (!m_haveOrigin) {
        m_haveOrigin = true;
        m_origin = tick;
    }
}

// Checks the state and the queue twice, before and after the copy, because the lock is released
// while the copy is made and a stop or another frame may come in between. A frame whose slot is
// taken counts as dropped, yet the answer is 1: there is no use in sending it again.
int Recording::pushVideo(const char* frame, int frameSize, std::uint32_t tick) {
    if (!frame || frameSize != m_width * m_height * 3 || m_writeFailed) return 0;
    Job job;
    job.video = true;
    {
        // A cheap look first: a stopped recording or a full queue costs the caller no copy.
        std::lock_guard lk(m_lock);
        if (m_state != State::Running) return 0;
        if (m_queuedFrames >= kMaxQueuedFrames) {
            ++m_dropped;
            return 0;
        }
        if (!m_spareFrames.empty()) {
            job.bytes = std::move(m_spareFrames.back());
            m_spareFrames.pop_back();
        }
    }
    // The copy is made outside the lock, into a buffer the encoder gave back (no fresh pages).
    job.bytes.assign(frame, frame + frameSize);
    std::unique_lock lk(m_lock);
    if (m_state != State::Running) return 0;
    noteOrigin(tick);
    // Unsigned subtraction survives the clock's wrap: with the origin at 0xFFFFFFF0 and a tick of
    // 24 the result is 40 ms, slot 1 at 25 fps. A difference in the upper half means a tick from
    // before the origin, which goes to slot 0.
    const std::uint32_t elapsed = tick - m_origin;  // wraps with the 32-bit clock
    const std::int64_t slot =
        elapsed >= 0x80000000u ? 0 : std::llround(static_cast<double>(elapsed) * m_fps / 1000.0);
    // At 25 fps ticks 40 and 50 both round to slot 1, so the second is dropped; tick 60 gives 1.5
    // and rounds up to slot 2.
    if (slot <= m_lastQueuedSlot) {  // the slot is taken: the grid keeps the first frame
        ++m_dropped;
        if (m_spareFrames.size() < 4) m_spareFrames.push_back(std::move(job.bytes));
        return 1;
    }
    if (m_queuedFrames >= kMaxQueuedFrames) {
        ++m_dropped;
        return 0;
    }
    // Slots enter the queue in strictly rising order, and the encoder's time stamps depend on
    // that.
    m_lastQueuedSlot = slot;
    ++m_queuedFrames;
    job.slot = slot;
    m_queue.push_back(std::move(job));
    lk.unlock();
    m_wake.notify_one();
    return 1;
}

int Recording::pushAudio(const char* samples, int size, std::uint32_t tick) {
    // A chunk must hold whole samples for all channels, so for stereo its size has to be a
    // multiple of 4.
    if (!samples || size <= 0 || size % (2 * std::max(1, m_inChannels)) != 0 || m_writeFailed) return 0;
    std::lock_guard lk(m_lock);
    // The state is tested before the encoder pointer: stop() sets Stopped under this lock before
    // finish() frees the encoder, so the pointer is read only while it is valid.
    if (m_state != State::Running || !m_aenc) return 0;
    noteOrigin(tick);
    // Ten seconds of sound: 44100 Hz mono gives a limit of 882000 bytes.
    const std::size_t limit = static_cast<std::size_t>(m_inRate) * m_inChannels * 2 * kMaxQueuedAudioSeconds;
    if (m_queuedAudioBytes + size > limit) {
        ++m_dropped;
        return 0;
    }
    m_queuedAudioBytes += size;
    Job job;
    job.bytes.assign(samples, samples + size);
    m_queue.push_back(std::move(job));
    m_wake.notify_one();
    return 1;
}

// The worker's loop. It holds the lock only to take a job out, so callers can go on queuing while
// a picture is encoded.
void Recording::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lk(m_lock);
            m_wake.wait(lk, [&] { return !m_queue.empty() || m_state == State::Stopped; });
            // The wait ends with an empty queue only after a stop, so whatever was queued before
            // the stop is still encoded.
            if (m_queue.empty()) return;  // stopped and drained
            job = std::move(m_queue.front());
            m_queue.pop_front();
            if (job.video)
                --m_queuedFrames;
            else
                m_queuedAudioBytes -= job.bytes.size();
        }
        if (job.video) {
            encodeFrame(job.bytes.data(), job.slot);
            std::lock_guard lk(m_lock);
            // Keeps at most four buffers for reuse, so memory that a full queue once needed is
            // given back.
            if (m_spareFrames.size() < 4) m_spareFrames.push_back(std::move(job.bytes));
        } else {
            encodeAudio(job.bytes.data(), static_cast<int>(job.bytes.size()));
        }
    }
}

// Feeds one frame to an encoder and writes out every packet that is ready, which may be none or
// several. A null frame tells the encoder that no more will come and brings out what it still
// holds. After a write failure nothing more is encoded.
void Recording::send(AVCodecContext* enc, AVStream* st, AVFrame* frame) {
    if (m_writeFailed) return;
    if (avcodec_send_frame(enc, frame) < 0) return;
    while (avcodec_receive_packet(enc, m_pkt) >= 0) {
        // The muxer may choose another time base for the stream when it writes the header, so
        // stamps counted in the encoder's ticks have to be converted.
        av_packet_rescale_ts(m_pkt, enc->time_base, st->time_base);
        m_pkt->stream_index = st->index;
        const int rc = av_interleaved_write_frame(m_fmt, m_pkt);
        if (rc < 0) {
            logLine("writing the file failed", avError(rc));
            noteWriteFailure(avError(rc));
            av_packet_unref(m_pkt);
            return;
        }
    }
}

void Recording::encodeFrame(const std::uint8_t* rgb, std::int64_t slot) {
    // A skipped slot shows the frame before it, so every container plays at the grid's rate.
    if (m_lastEncodedSlot >= 0) {
        // With slot 10 encoded last and 15 next, slots 11 to 14 repeat the old picture. With 1000
        // next, the repeats end at slot 260, after 250 of them, and the new picture still gets
        // stamp 1000. This has to happen before the new picture is converted into the same frame.
        const std::int64_t stop = std::min(slot, m_lastEncodedSlot + 1 + kMaxRepeatedFrames);
        for (std::int64_t s = m_lastEncodedSlot + 1; s < stop; ++s) {
            m_vframe->pts = s;
            send(m_venc, m_vst, m_vframe);
        }
    }
    // The encoder may still hold a reference to the last picture; this gives the frame its own
    // copy of the data before it is overwritten.
    if (av_frame_make_writable(m_vframe) < 0) return;
    // Bottom-up rows: start at the last row and walk upwards.
    const int stride = m_width * 3;
    // For a picture 4 wide and 3 high a row has 12 bytes, so reading starts at byte 24 and goes on
    // in steps of -12.
    const std::uint8_t* src[1] = {rgb + static_cast<std::size_t>(stride) * (m_height - 1)};
    const int srcStride[1] = {-stride};
    sws_scale(m_sws, src, srcStride, 0, m_height, m_vframe->data, m_vframe->linesize);
    m_vframe->pts = slot;
    send(m_venc, m_vst, m_vframe);
    m_lastEncodedSlot = slot;
    if (m_aenc) {
        // Silence in time: the sound that has not come (no microphone, or one that stopped) is
        // filled in up to a second behind this picture, so the muxer can write the pictures out.
        const std::int64_t lag = std::llround(kMaxSoundLagSeconds * m_aenc->sample_rate);
        // At 25 fps and 44100 Hz, slot 24 asks for 44100 - 44100 = 0 samples, so nothing is added
        // during the first second. Slot 25 asks for 1764, and without sound each later picture
        // adds as many.
        padSoundTo(soundSamplesAtSlot(slot + 1) - lag);
    }
    flushOnSchedule(slot);
}

void Recording::flushOnSchedule(std::int64_t slot) {
    if (slot < m_nextFlushSlot || m_writeFailed || !m_fmt->pb) return;
    // At 25 fps this flushes at slots 0, 25, 50 and so on; the step is at least one slot for very
    // low rates. Every third flush, first at slot 50, also asks for a disk sync.
    m_nextFlushSlot = slot + std::max<std::int64_t>(1, std::llround(kFlushEverySeconds * m_fps));
    avio_flush(m_fmt->pb);
    // A buffered write does not report its failure at once; the error stays in the file context,
    // so it is looked up after the flush.
    if (m_fmt->pb->error < 0) {
        logLine("writing the file failed", avError(m_fmt->pb->error));
        noteWriteFailure(avError(m_fmt->pb->error));
        return;
    }
    if (m_diskSync && ++m_flushes % kFlushesPerDiskSync == 0) m_diskSync->request();
}

// Converts one chunk to the encoder's rate and format and passes it on through the sample buffer.
// A null pointer makes the resampler give out the samples it still holds, which finish() uses.
void Recording::encodeAudio(const std::uint8_t* s16, int bytes) {
    const int inSamples = bytes / (2 * m_inChannels);
    // An upper bound that includes samples held back from earlier chunks; the number really
    // converted is returned by the call below.
    const int outMax = swr_get_out_samples(m_swr, inSamples);
    if (outMax <= 0) return;
    std::uint8_t** out = nullptr;
    if (av_samples_alloc_array_and_samples(&out, nullptr, m_aenc->ch_layout.nb_channels, outMax,
                                           m_aenc->sample_fmt, 0) < 0)
        return;
    const std::uint8_t* in[1] = {s16};
    const int got = swr_convert(m_swr, out, outMax, s16 ? in : nullptr, s16 ? inSamples : 0);
    if (got > 0) av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out), got);
    // All channels share one allocation that starts at the first pointer, so that block is freed
    // first and then the array of pointers.
    av_freep(&out[0]);
    av_freep(&out);
    drainFifo(false);
}

void Recording::drainFifo(bool final) {
    // Encoders that take any length report 0 here, and 1024 is used for them.
    const int frameSize = m_aenc->frame_size > 0 ? m_aenc->frame_size : 1024;
    // With 3000 samples waiting and frames of 1152, two frames are sent and 696 samples stay for
    // the next chunk. In the final call these go out too, followed by 456 samples of silence if
    // the encoder insists on full frames.
    while (av_audio_fifo_size(m_fifo) >= frameSize || (final && av_audio_fifo_size(m_fifo) > 0)) {
        const int take = std::min(frameSize, av_audio_fifo_size(m_fifo));
        const bool variable = m_aenc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
        const int size = variable ? take : frameSize;
        // The encoder may still refer to the previous buffer, so each frame gets a new one instead
        // of being overwritten.
        av_frame_unref(m_aframe);
        m_aframe->format = m_aenc->sample_fmt;
        m_aframe->sample_rate = m_aenc->sample_rate;
        m_aframe->nb_samples = size;
        if (av_channel_layout_copy(&m_aframe->ch_layout, &m_aenc->ch_layout) < 0) return;
        if (av_frame_get_buffer(m_aframe, 0) < 0) return;
        if (take < size)  // the last partial frame is padded with silence
            av_samples_set_silence(m_aframe->data, take, size - take, m_aenc->ch_layout.nb_channels,
                                   m_aenc->sample_fmt);
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_aframe->data), take);
        m_aframe->pts = m_audioPts;
        m_audioPts += size;
        send(m_aenc, m_ast, m_aframe);
    }
}

// The sound track's length in samples at the start of a picture slot.
std::int64_t Recording::soundSamplesAtSlot(std::int64_t slot) const {
    return std::llround(static_cast<double>(slot) * m_aenc->sample_rate / m_fps);
}

// Silence up to `samples` into the sound track where the sound (from a microphone) fell short.
void Recording::padSoundTo(std::int64_t samples) {
    // Samples already sent and samples still waiting both count as present. A result of zero or
    // less means that the sound has kept up, so real sound is not cut.
    std::int64_t missing = samples - m_audioPts - av_audio_fifo_size(m_fifo);
    if (missing <= 0 || m_writeFailed) return;
    constexpr int kBlock = 4096;
    std::uint8_t** silence = nullptr;
    const int channels = m_aenc->ch_layout.nb_channels;
    if (av_samples_alloc_array_and_samples(&silence, nullptr, channels, kBlock, m_aenc->sample_fmt, 0) < 0)
        return;
    av_samples_set_silence(silence, 0, kBlock, channels, m_aenc->sample_fmt);
    // The buffer is drained after each block, which keeps it short however much is missing: 10000
    // samples go in as 4096, 4096 and 1808.
    while (missing > 0 && !m_writeFailed) {
        const int n = static_cast<int>(std::min<std::int64_t>(missing, kBlock));
        if (av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(silence), n) < n) break;
        missing -= n;
        drainFifo(false);
    }
    av_freep(&silence[0]);
    av_freep(&silence);
}

// Ends the tracks in a fixed order: the rest of the resampler, silence up to the last picture, the
// last partial frame, then both encoders and the trailer. After 50 pictures at 25 fps the sound is
// filled up to 88200 samples at 44100 Hz. A sound track flushed earlier could take no more
// samples.
void Recording::finish() {
    if (m_finished) return;
    m_finished = true;
    if (m_headerWritten) {
        if (m_aenc) {
            encodeAudio(nullptr, 0);  // what the resampler still holds
            // Players then find a sound track as long as the video, never an empty one.
            if (m_lastEncodedSlot >= 0) padSoundTo(soundSamplesAtSlot(m_lastEncodedSlot + 1));
            drainFifo(true);
            send(m_aenc, m_ast, nullptr);
        }
        send(m_venc, m_vst, nullptr);
        if (!m_writeFailed) {
            const int rc = av_write_trailer(m_fmt);
            if (rc < 0) {
                logLine("finishing the file failed", avError(rc));
                noteWriteFailure(avError(rc));
            }
        }
    }
    release();
}

// Takes m_lock itself, so it must not be called with that lock held. The first reason is kept,
// since later failures usually follow from it.
void Recording::noteWriteFailure(const std::string& reason) {
    m_writeFailed = true;
    std::lock_guard lk(m_lock);
    if (m_failure.empty()) m_failure = reason;
}

std::string Recording::failure() {
    std::lock_guard lk(m_lock);
    return m_failure;
}

void Recording::release() {
    // Ends the sync thread first, while the rest of the recording is still in place.
    m_diskSync.reset();
    // The file has to be closed before the format context is freed, because freeing the context
    // does not close it.
    if (m_fmt && !(m_fmt->oformat->flags & AVFMT_NOFILE) && m_fmt->pb) {
        // What the buffer still holds goes out here: a failure now is a failure of the file too.
        const int rc = avio_closep(&m_fmt->pb);
        if (rc < 0 && m_headerWritten) noteWriteFailure(avError(rc));
    }
    avformat_free_context(m_fmt);
    m_fmt = nullptr;
    avcodec_free_context(&m_venc);
    avcodec_free_context(&m_aenc);
    sws_freeContext(m_sws);
    m_sws = nullptr;
    swr_free(&m_swr);
    if (m_fifo) av_audio_fifo_free(m_fifo);
    m_fifo = nullptr;
    av_frame_free(&m_vframe);
    av_frame_free(&m_aframe);
    av_packet_free(&m_pkt);
}

void Recording::stop() {
    // Held until the file is closed, so a second caller returns only when the recording is really
    // finished and then finds nothing left to do.
    std::lock_guard stopLock(m_stopLock);
    {
        std::lock_guard lk(m_lock);
        m_state = State::Stopped;
    }
    m_wake.notify_all();
    // The worker empties the queue before it ends; only after that may finish() use the encoders
    // from this thread. A recording that was not started has no thread to join.
    if (m_worker.joinable()) m_worker.join();
    finish();
}

// The lock guards the map and the counter only; each recording has locks of its own.
struct Table {
    std::mutex lock;
    std::map<int, std::shared_ptr<Recording>> items;
    int next = 1;
};

Table& table() {
    static Table t;
    return t;
}

// Hands out a shared pointer, so the recording stays alive for the length of the call even if
// another thread destroys the handle meanwhile.
std::shared_ptr<Recording> find(int handle) {
    Table& t = table();
    std::lock_guard lk(t.lock);
    const auto it = t.items.find(handle);
    return it == t.items.end() ? nullptr : it->second;
}

}  // namespace

int InitFramework(unsigned long& version) {
    version = (1ul << 16) | 0ul;
    return 1;
}

int InitializeAVProcess(tAVInitParam param) {
    // Clears the reason left by an earlier attempt on this thread, so that after a success it is
    // empty.
    failOpen(false, "");
    auto rec = std::make_shared<Recording>();
    if (!rec->open(param)) {
        // Releasing the recording closes the file, which has to happen before its size is checked
        // and it is deleted.
        rec.reset();
        // A file the failed open may have created is left half-written: remove it.
        const void* end = std::memchr(param.fileName, 0, sizeof param.fileName);
        if (end && param.fileName[0]) {
            const std::string path = dova::resolvePath(std::string_view(param.fileName));
            // Only a file of length 0 is removed; one that already holds data is left alone.
            if (dova::fileExists(path) && dova::fileSize(path) == 0) dova::deleteFile(path);
        }
        if (t_openFailure.reason.empty()) failOpen(false, "the recording could not be set up (see the log)");
        return 0;
    }
    Table& t = table();
    std::lock_guard lk(t.lock);
    // Handles are positive because 0 means failure. After 0x7fffffff the count starts again at 1,
    // and the loop passes over numbers that are still in the table.
    int handle = t.next;
    while (handle <= 0 || t.items.count(handle)) handle = handle <= 0 ? 1 : handle + 1;
    t.next = handle == 0x7fffffff ? 1 : handle + 1;
    t.items.emplace(handle, std::move(rec));
    return handle;
}

int StartAVProcess(int handle) {
    const auto rec = find(handle);
    return rec && rec->start() ? 1 : 0;
}

int ProcessVideo(int handle, const char* frame, char*, int& size, int frameSize, unsigned long tick) {
    (void)size;
    const auto rec = find(handle);
    // The tick is cut to 32 bits, which pushVideo() expects for its wrap-around arithmetic.
    return rec ? rec->pushVideo(frame, frameSize, static_cast<std::uint32_t>(tick)) : 0;
}

int ProcessAudio(int handle, const char* samples, char*, int& size, int, unsigned long tick) {
    const auto rec = find(handle);
    return rec ? rec->pushAudio(samples, size, static_cast<std::uint32_t>(tick)) : 0;
}

// The handle stays in the table, so the dropped count and the write failure can still be asked for
// after the stop.
int StopAVProcess(int handle) {
    const auto rec = find(handle);
    if (!rec) return 0;
    rec->stop();
    return 1;
}

int DestroyAVProcess(int handle) {
    std::shared_ptr<Recording> rec;
    {
        Table& t = table();
        std::lock_guard lk(t.lock);
        const auto it = t.items.find(handle);
        if (it == t.items.end()) return 0;
        // Taken out of the table under the lock but stopped outside it: a stop encodes everything
        // still queued, and other recordings must not wait for that.
        rec = std::move(it->second);
        t.items.erase(it);
    }
    rec->stop();
    return 1;
}

int DestroyFramework() {
    std::map<int, std::shared_ptr<Recording>> left;
    {
        Table& t = table();
        std::lock_guard lk(t.lock);
        // The swap empties the table in one step, so new calls with these handles fail at once
        // while the recordings are finished one after another.
        left.swap(t.items);
    }
    for (auto& [handle, rec] : left) rec->stop();
    return 1;
}

namespace dova::recorder {
long long droppedFrames(int handle) {
    const auto rec = find(handle);
    return rec ? rec->dropped() : -1;
}

OpenFailure lastOpenFailure() {
    return t_openFailure;
}

// An unknown handle gives the same empty text as a recording without a failure.
std::string writeFailure(int handle) {
    const auto rec = find(handle);
    return rec ? rec->failure() : std::string();
}
}  // namespace dova::recorder
