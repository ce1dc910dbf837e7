// Movie playback into memory for overlays: a movie file (GIF, APNG, WebM/VP9 with alpha, other
// video files, SWF with embedded video) is decoded with FFmpeg into 32-bpp BGRA frames, rows
// bottom-up, at the size asked for, one frame per 30 ms of the movie. Each open movie is read and
// decoded in a process of its own (the dova-movie program beside this library), with its own memory
// and processor-time bounds, so that a movie whose pictures are slow or costly to make never holds
// its caller, and closing it ends that process at once.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace quandel {
struct FlashMovie;
}

// Opaque handle of one open movie.
using HFLASHMOVIE = quandel::FlashMovie*;

class CFlashWrapper {
public:
    CFlashWrapper() = default;
    virtual ~CFlashWrapper() = default;
    CFlashWrapper(const CFlashWrapper&) = delete;
    CFlashWrapper& operator=(const CFlashWrapper&) = delete;

    // Process-wide start (it starts the movie server, whose loading then runs beside the caller) and
    // end; both always succeed.
    static bool InitFlashSystem();
    static bool UninitFlashSystem();
    // While on, the sound of movies that are not muted is decoded (16-bit mono 44100 Hz) into one
    // bounded process-wide buffer as their frames are fetched; the oldest sound goes when it is full.
    static bool SetRecord(bool on);
    // Moves up to `size` bytes of recorded sound into buffer and sets size to the bytes written.
    // A null buffer only reports in size the bytes waiting. False for a negative size.
    static bool GetGlobalWaveBuffer(char* buffer, int& size);
    // Any version is accepted: playback needs no installed player.
    static bool CheckFlashOcxVersion(int version);

    // Opens the movie at path for frames of width x height (a size <= 0 takes the movie's own,
    // bounded as SetOwnSizeArea says). The whole file is read at once, so the caller may delete it
    // right after this call. A movie whose pictures claim more than a 4K picture is refused, and so
    // is one whose open passes its budget (processor time, memory, streams, packets), with a line
    // in the log saying why.
    virtual bool CreateFlash(const char* path, int width, int height, HFLASHMOVIE* movie);
    // The area a movie opened at its own size fills at its own shape (a full-view background: the
    // view). Such a movie is made no larger than it needs to cover width x height, and never larger
    // than a 4K picture; 0 x 0 (the default) leaves the 4K bound alone.
    void SetOwnSizeArea(int width, int height);
    // Frame size and count: bits per pixel is always 32; frames = movie length / 30 ms, rounded up.
    virtual bool GetFlashInfo(HFLASHMOVIE movie, int* width, int* height, int* bitsPerPixel, int* frameCount);
    // Frame n (from 0) shows what the movie shows at n x 30 ms. The pixels stay valid until the
    // next call on this movie. A frame past the end wraps when looping, else gives the last one.
    // A frame the movie's decoder has not made within a short wait is not waited for: the last
    // picture made is given (the frame comes with a later call).
    virtual bool GetBuffer(HFLASHMOVIE movie, int frame, unsigned char** pixels);
    virtual void SetLoop(HFLASHMOVIE movie, bool loop);
    virtual void SetSoundMute(HFLASHMOVIE movie, bool mute);
    // False once a movie that does not loop has given its last frame, and once a frame took longer
    // to make than the frame budget (the movie then keeps its last picture, silent, and logs why).
    virtual bool IsPlaying(HFLASHMOVIE movie);
    // Closes the movie and clears the handle: its process is ended, never waited for.
    virtual void DestroyFlash(HFLASHMOVIE* movie);
    // May be called from any thread: an open in progress on this wrapper (CreateFlash on another
    // thread) ends as soon as it can and fails, and every later CreateFlash on it fails at once. For
    // an owner that is going away while its movie still opens.
    virtual void AbortOpen();

protected:
    bool openAborted() const { return m_abortOpen.load(); }

private:
    std::atomic<bool> m_abortOpen{false};
    std::mutex m_openingLock;
    std::vector<int> m_opening;  // the processes of opens in progress
    int m_ownAreaWidth = 0;
    int m_ownAreaHeight = 0;
};

namespace quandel {
// Who makes the wrappers an overlay uses: `new CFlashWrapper` unless a test installed its own
// maker (null restores the default).
using FlashWrapperMaker = CFlashWrapper* (*)();
void setFlashWrapperMaker(FlashWrapperMaker maker);
CFlashWrapper* newFlashWrapper();
// The processor time a movie's frame may take to decode and scale (500 ms unless set); a frame
// that takes longer ends its movie, checked while it decodes.
void setMovieFrameBudget(int milliseconds);
// How long GetBuffer waits for the frame it asked for before it gives the last picture made
// (40 ms unless set).
void setMovieFrameWait(int milliseconds);
// The processor time a movie's open may take as a whole (500 ms unless set): reading, demuxing, the
// streams' probe, the packets kept and the sound track. A longer one refuses the movie.
void setMovieOpenBudget(int milliseconds);
// The memory a movie's process may have beyond what it has when it starts, besides the pictures
// it shows (64 MB unless set; 0: no bound).
void setMovieMemoryBudget(long long bytes);

// What the movie processes cost, for tests and measurements: each one's processor time (user and
// system), its peak memory and how it ended (a wait status), once reaped.
struct MovieProcessCost {
    int pid = 0;
    long long cpuMs = 0;
    long peakKb = 0;
    int status = 0;
};
// The costs of the processes reaped since the last call.
std::vector<MovieProcessCost> takeMovieProcessCosts();
// Waits up to milliseconds until every movie process ended, or asked for by an open given up, has
// been reaped; false if one has not.
bool waitForMovieProcesses(int milliseconds);
}  // namespace quandel
