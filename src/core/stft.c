/*
 * stft.c - the STFT object: cuts a signal into overlapping frames, windows
 * them and computes the full complex spectrum of each frame; and the inverse,
 * a windowed overlap-add normalised by the summed window powers.
 *
 * Frames are framed in one of three ways:
 *  - plain:    straight from the caller's array;
 *  - padding:  from a working buffer holding the signal extended at its start,
 *              its end or both (constant, reflect or wrap), so that frames
 *              reach the edges of the signal;
 *  - continue: from a working buffer holding the samples carried over from
 *              the previous call followed by the new input, so that a stream
 *              fed in pieces of any size gives exactly the frames of the
 *              whole stream.
 * Padding takes precedence when both flags are set.
 *
 * Each frame is windowed while the FFT kernel reads it and transformed
 * straight into its output rows.  When a call holds enough frames for
 * threads to pay, the forward transform spreads them over a team of at most
 * __kernelNum threads and at most the process's thread budget (threads.c),
 * each with a kernel FFT object of its own; every frame is computed by the
 * same operations whichever thread runs it, so the result does not depend on
 * the number of threads.  The team's helpers are plain threads started by
 * the call and joined before it returns: a helper that cannot be started
 * (no memory for its stack, no thread left) is simply not there, and the
 * threads that are take its frames.  (An OpenMP team would end the process
 * instead: its runtime treats a failed thread start as fatal.)
 *
 * Failures.  Everything a plain-mode forward transform needs is allocated by
 * stftObj_new.  The padding and continue modes grow a working buffer and the
 * inverse its normalisation sums; when memory runs out there,
 * stftObj_tryStft and stftObj_tryIstft return VARELO_STATUS_NO_MEMORY with
 * the object and the outputs as they were (stftObj_stft and stftObj_istft,
 * whose signatures are fixed, then write nothing).
 */
#include <limits.h>
#include <math.h>
#include <omp.h>
#include <stdatomic.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fft_internal.h"
#include "varelo_core.h"

/* Worker FFT objects of every STFT object; fixed by the first creation. */
int __kernelNum = 0;

struct STFTObj {
    FFTObj *fftObj;     /* calling thread: every frame of a serial call, and the inverse */
    FFTObj **fftObjArr; /* one per kernel */
    int windowType;
    float *windowDataArr;
    int fftLength;
    int slideLength;

    int isContinue;
    int isPadding;
    int paddingPosition; /* 0 centre, 1 right, 2 left */
    int paddingMode;     /* 0 constant, 1 reflect, 2 wrap */
    float paddingValue1;
    float paddingValue2;

    float *tailDataArr; /* capacity fftLength */
    int tailLength;     /* > 0 samples held, < 0 samples still to skip */
    float *workDataArr;
    int workLength;

    int timeLength;

    int istftMethod;
    float *synthWindowArr; /* window ^ p */
    float *normWindowArr;  /* window ^ (p + 1) */
    int istftTimeLength;
    float *normDataArr;

    /* Bookkeeping of this implementation. */
    int kernelCount;       /* fftObjArr entries (the __kernelNum of creation) */
    float *scratchArr;     /* 2 buffers of fftLength floats for the inverse */
    size_t workCapacity;   /* floats in workDataArr */
    size_t normCapacity;   /* floats in normDataArr */
};

/* The default kernel count follows the process's OpenMP thread setting
 * (OMP_NUM_THREADS or the processors), as it always has. */
static int kernel_num_default(void) {
    int k = omp_get_max_threads() / 2;
    return k > 0 ? k : 1;
}

/* Scratch buffer i (0 or 1) of the inverse; the forward transform writes
 * each frame straight into its output rows and needs none. */
static float *scratch(const STFTObj *obj, int i) { return obj->scratchArr + (size_t)i * (size_t)obj->fftLength; }

static int clamp_to_int(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

/* A float truncated toward zero for the one-sided constant pads; NaN gives 0
 * and values beyond the int range saturate. */
static int float_to_int(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return (int)v;
}

static void release(STFTObj *obj) {
    fftObj_free(obj->fftObj);
    if (obj->fftObjArr) {
        for (int k = 0; k < obj->kernelCount; k++) fftObj_free(obj->fftObjArr[k]);
    }
    free(obj->fftObjArr);
    free(obj->windowDataArr);
    free(obj->tailDataArr);
    free(obj->workDataArr);
    free(obj->synthWindowArr);
    free(obj->normWindowArr);
    free(obj->normDataArr);
    free(obj->scratchArr);
    free(obj);
}

int stftObj_new(STFTObj **out, int radix2Exp, WindowType *windowType, int *slideLength, int *isContinue) {
    if (__kernelNum <= 0) __kernelNum = kernel_num_default();
    if (radix2Exp < 1 || radix2Exp > 30) return VARELO_STATUS_BAD_EXPONENT;

    const int fftLength = 1 << radix2Exp;
    int slide = fftLength / 4;
    if (slide < 1) slide = 1; /* a 2-point frame still needs a positive hop */
    if (slideLength && *slideLength > 0) slide = *slideLength;

    STFTObj *obj = (STFTObj *)calloc(1, sizeof(STFTObj));
    if (!obj) return VARELO_STATUS_NO_MEMORY;
    obj->windowType = windowType ? (int)*windowType : 0;
    obj->fftLength = fftLength;
    obj->slideLength = slide;
    obj->isContinue = isContinue ? *isContinue : 0;
    obj->kernelCount = __kernelNum;

    obj->windowDataArr = window_calFFTWindow((WindowType)obj->windowType, fftLength);
    obj->tailDataArr = (float *)calloc((size_t)fftLength, sizeof(float));
    obj->scratchArr = (float *)calloc((size_t)2 * (size_t)fftLength, sizeof(float));
    obj->fftObjArr = (FFTObj **)calloc((size_t)obj->kernelCount, sizeof(FFTObj *));
    if (!obj->windowDataArr || !obj->tailDataArr || !obj->scratchArr || !obj->fftObjArr ||
        fftObj_new(&obj->fftObj, radix2Exp) != 0) {
        release(obj);
        return VARELO_STATUS_NO_MEMORY;
    }

    /* Creating a kernel object only allocates (its tables are built by its
     * first transform, on its own thread), so a plain loop does it. */
    for (int k = 0; k < obj->kernelCount; k++) {
        if (fftObj_new(&obj->fftObjArr[k], radix2Exp) != 0) {
            release(obj); /* entries that were not created are still NULL */
            return VARELO_STATUS_NO_MEMORY;
        }
    }

    *out = obj;
    return 0;
}

void stftObj_setSlideLength(STFTObj *obj, int slideLength) {
    if (slideLength > 0) obj->slideLength = slideLength;
}

void stftObj_enableContinue(STFTObj *obj, int flag) { obj->isContinue = flag; }

void stftObj_enablePadding(STFTObj *obj, int flag) { obj->isPadding = flag; }

void stftObj_setPadding(STFTObj *obj, int *position, int *mode, float *value1, float *value2) {
    if (!obj->isPadding) return;
    /* Codes other than the three positions and three modes keep the current
     * setting, so framing never reads a pad that nothing wrote. */
    if (position && *position >= 0 && *position <= 2) obj->paddingPosition = *position;
    if (mode && *mode >= 0 && *mode <= 2) obj->paddingMode = *mode;
    if (value1) obj->paddingValue1 = *value1;
    if (value2) obj->paddingValue2 = *value2;
}

/* Recomputes the cached window powers of the inverse for istftMethod. */
static void compute_window_powers(STFTObj *obj) {
    const float p = obj->istftMethod == 0 ? 1.0f : 0.0f;
    __vpow(obj->windowDataArr, obj->fftLength, obj->synthWindowArr, p);
    __vpow(obj->windowDataArr, obj->fftLength, obj->normWindowArr, p + 1.0f);
}

void stftObj_useWindowDataArr(STFTObj *obj, const float *windowDataArr) {
    if (!windowDataArr) return;
    memmove(obj->windowDataArr, windowDataArr, (size_t)obj->fftLength * sizeof(float));
    /* Cached powers belong to the old window. */
    if (obj->synthWindowArr) compute_window_powers(obj);
}

float *stftObj_getWindowDataArr(STFTObj *obj) { return obj->windowDataArr; }

int stftObj_calTimeLength(STFTObj *obj, int dataLength) {
    const long long slide = obj->slideLength;
    if (obj->isPadding) return dataLength > 0 ? clamp_to_int((long long)dataLength / slide + 1) : 0;
    long long m = dataLength;
    if (obj->isContinue) m += obj->tailLength;
    if (m < obj->fftLength) return 0;
    return clamp_to_int((m - obj->fftLength) / slide + 1);
}

int stftObj_calDataLength(STFTObj *obj, int timeLength) {
    return clamp_to_int(((long long)timeLength - 1) * obj->slideLength + obj->fftLength);
}

/* Makes the working buffer hold at least m + fftLength samples.  It is kept
 * while it is large enough and the previous length was between m and 2m;
 * otherwise a zero-filled one of m + fftLength samples replaces it.
 * Returns -1 when memory runs out (the old buffer then stays). */
static int ensure_work(STFTObj *obj, long long m) {
    const size_t need = (size_t)m + (size_t)obj->fftLength;
    const long long last = obj->workLength;
    if (obj->workDataArr && obj->workCapacity >= need && m <= last && last <= 2 * m) return 0;
    float *buf = (float *)calloc(need, sizeof(float));
    if (!buf) return -1;
    free(obj->workDataArr);
    obj->workDataArr = buf;
    obj->workCapacity = need;
    return 0;
}

/* Padding procedure: builds the padded signal in the working buffer and
 * returns its frame count, or -1 when memory runs out. */
static int pad_input(STFTObj *obj, const float *data, int dataLength) {
    const int n = obj->fftLength, h = n / 2, slide = obj->slideLength;
    const int q = dataLength / slide, r = dataLength % slide;
    const int count = q >= 1 ? dataLength - r : dataLength;

    if (ensure_work(obj, dataLength) != 0) return -1;
    float *buf = obj->workDataArr;
    const int pos = obj->paddingPosition, mode = obj->paddingMode;
    const int offset = pos == 0 ? h : (pos == 2 ? n : 0);
    memcpy(buf + offset, data, (size_t)count * sizeof(float));

    if (mode == 0) {
        if (pos == 0) __vpad_center1(buf, count, h, n - h, obj->paddingValue1, obj->paddingValue2);
        else if (pos == 1) __vpad_right1(buf, count, n, float_to_int(obj->paddingValue1));
        else __vpad_left1(buf, count, n, float_to_int(obj->paddingValue1));
    } else if (count >= 2) {
        if (mode == 1) {
            if (pos == 0) __vpad_center2(buf, count, h, n - h);
            else if (pos == 1) __vpad_right2(buf, count, n);
            else __vpad_left2(buf, count, n);
        } else {
            if (pos == 0) __vpad_center3(buf, count, h, n - h);
            else if (pos == 1) __vpad_right3(buf, count, n);
            else __vpad_left3(buf, count, n);
        }
    }

    obj->tailLength = 0;
    obj->workLength = clamp_to_int((long long)count + n);
    return clamp_to_int((long long)q + 1);
}

/* Continue procedure: joins the held samples and the input in the working
 * buffer and returns the frame count; keeps in the tail what the next frame
 * needs.  Returns 0 (and holds the samples) when no frame is complete, -1
 * when memory runs out (the state is then unchanged). */
static int continue_input(STFTObj *obj, const float *data, int dataLength) {
    const int n = obj->fftLength, slide = obj->slideLength;
    const int held = obj->tailLength;
    const long long total = (long long)dataLength + held;

    if (total < n) {
        if (total <= 0) {
            obj->tailLength = (int)total; /* all skipped; -total still to skip */
        } else if (held < 0) {
            memmove(obj->tailDataArr, data - held, (size_t)total * sizeof(float));
            obj->tailLength = (int)total;
        } else {
            memmove(obj->tailDataArr + held, data, (size_t)dataLength * sizeof(float));
            obj->tailLength = (int)total;
        }
        return 0;
    }

    const long long frames = (total - n) / slide + 1;
    /* Samples from the start of the next frame to the end of the joined
     * signal; negative when that frame starts beyond it.  Always below n. */
    const long long newTail = total - frames * slide;

    if (ensure_work(obj, total) != 0) return -1;
    float *buf = obj->workDataArr;
    if (held < 0) {
        memcpy(buf, data - held, (size_t)total * sizeof(float));
    } else {
        memcpy(buf, obj->tailDataArr, (size_t)held * sizeof(float));
        memcpy(buf + held, data, (size_t)dataLength * sizeof(float));
    }
    if (newTail > 0) memcpy(obj->tailDataArr, buf + (total - newTail), (size_t)newTail * sizeof(float));

    obj->tailLength = (int)newTail;
    obj->workLength = clamp_to_int(total);
    return clamp_to_int(frames);
}

/* Output (both arrays together) from which the rows are written with stores
 * that bypass the caches: beyond a few times the second-level cache the rows
 * would be evicted before anyone reads them, and ordinary stores first read
 * every line they fill from memory. */
#define STREAM_MIN_BYTES (8.0 * 1024.0 * 1024.0)

/* Windows frame i of src and transforms it into row i (the kernel multiplies
 * by the window as it reads the frame in bit-reversed order).  Without
 * streaming the kernel works in the row itself; with it, in the FFT
 * object's scratch, and the finished row is streamed out. */
static void transform_frame(const STFTObj *obj, FFTObj *fft, const float *src, int slide, int i, int stream,
                            float *realArr, float *imagArr) {
    const size_t n = (size_t)obj->fftLength;
    const float *frame = src + (size_t)i * (size_t)slide;
    float *re = realArr + (size_t)i * n, *im = imagArr + (size_t)i * n;
    if (stream) fftObj_fftWindowedStreaming(fft, frame, obj->windowDataArr, re, im);
    else fftObj_fftWindowed(fft, frame, obj->windowDataArr, re, im);
}

/* Whether spreading the frames over the kernels pays.  Starting and joining
 * a team costs tens of microseconds on an idle machine, and milliseconds when
 * the other cores are busy (the call then waits for a worker to be
 * scheduled): measured on two busy cores, a one-second STFT (59 frames of
 * 1024) took over ten times longer with two threads than with one.  So a
 * call goes parallel only when its frames hold a millisecond or more of
 * single-thread work, counted as frames * N * log2(N): 1000 frames of 1024
 * points (bench/c/run.sh avx2 kernels compares one and two kernels). */
#define PARALLEL_MIN_WORK (1000.0 * 1024.0 * 10.0)

/* Most frames a worker takes at a time: enough to make taking them cheap,
 * few enough that a late or slow thread leaves the others little to wait
 * for. */
#define FRAMES_PER_TAKE 16

static int worth_parallel(const STFTObj *obj, int frames, int budget) {
    if (obj->kernelCount < 2 || budget < 2 || frames < 2) return 0;
    const double n = (double)obj->fftLength;
    return (double)frames * n * log2(n) >= PARALLEL_MIN_WORK;
}

/* One call's frames shared out over a team: each thread takes runs of take
 * frames from next until none is left. */
typedef struct {
    const STFTObj *obj;
    const float *src;
    float *realArr, *imagArr;
    int slide, stream, frames, take;
    atomic_llong next;
} FrameShare;

typedef struct {
    FrameShare *share;
    FFTObj *fft;
} FrameWorker;

static void take_frames(FrameShare *share, FFTObj *fft) {
    for (;;) {
        /* 64 bits: threads keep adding after the last run, past INT_MAX
         * for the largest frame counts. */
        const long long first = atomic_fetch_add(&share->next, (long long)share->take);
        if (first >= share->frames) return;
        const long long end = share->frames - first < share->take ? share->frames : first + share->take;
        for (int i = (int)first; i < end; i++)
            transform_frame(share->obj, fft, share->src, share->slide, i, share->stream, share->realArr,
                            share->imagArr);
    }
}

static void *frame_worker(void *arg) {
    FrameWorker *w = (FrameWorker *)arg;
    take_frames(w->share, w->fft);
    return NULL;
}

/* Most helpers of a call; the kernel count of any object is clamped to it. */
#define MAX_HELPERS 63

int stftObj_tryStft(STFTObj *obj, const float *dataArr, int dataLength, float *realArr, float *imagArr) {
    if (!dataArr || dataLength <= 0) return 0;

    const float *src = dataArr;
    int frames;
    if (obj->isPadding) {
        frames = pad_input(obj, dataArr, dataLength);
        src = obj->workDataArr;
    } else if (obj->isContinue) {
        frames = continue_input(obj, dataArr, dataLength);
        src = obj->workDataArr;
    } else {
        frames = stftObj_calTimeLength(obj, dataLength);
    }
    if (frames < 0) return VARELO_STATUS_NO_MEMORY; /* nothing changed */
    obj->timeLength = frames;

    /* Every frame gets the same operations whichever thread and FFT object
     * compute it, so the result does not depend on how the frames are
     * shared out. */
    const int slide = obj->slideLength;
    const int stream = (double)frames * (double)obj->fftLength * 2.0 * sizeof(float) >= STREAM_MIN_BYTES;
    const int budget = threads_getBudget();
    if (!worth_parallel(obj, frames, budget)) {
        for (int i = 0; i < frames; i++) transform_frame(obj, obj->fftObj, src, slide, i, stream, realArr, imagArr);
        return frames;
    }
    /* A team of at most __kernelNum threads and the budget: the calling
     * thread uses kernel object 0, helper t kernel object t, and each takes
     * runs of frames as it gets free.  Helpers that fail to start leave
     * their frames to the others (at worst the calling thread alone). */
    int team = frames < obj->kernelCount ? frames : obj->kernelCount;
    if (team > budget) team = budget;
    if (team > MAX_HELPERS + 1) team = MAX_HELPERS + 1;
    int take = frames / (4 * team); /* few long frames: one at a time */
    if (take < 1) take = 1;
    if (take > FRAMES_PER_TAKE) take = FRAMES_PER_TAKE;
    FrameShare share = {obj, src, realArr, imagArr, slide, stream, frames, take, 0};
    FrameWorker workers[MAX_HELPERS];
    pthread_t helpers[MAX_HELPERS];
    int started = 0;
    for (int t = 1; t < team; t++) {
        workers[started].share = &share;
        workers[started].fft = obj->fftObjArr[t];
        if (pthread_create(&helpers[started], NULL, frame_worker, &workers[started]) != 0) break;
        started++;
    }
    take_frames(&share, obj->fftObjArr[0]);
    for (int t = 0; t < started; t++) pthread_join(helpers[t], NULL);
    return frames;
}

void stftObj_stft(STFTObj *obj, const float *dataArr, int dataLength, float *realArr, float *imagArr) {
    (void)stftObj_tryStft(obj, dataArr, dataLength, realArr, imagArr);
}

int stftObj_tryIstft(STFTObj *obj, const float *realArr, const float *imagArr, int timeLength, int method,
                     float *dataArr) {
    if (timeLength < 1) return VARELO_STATUS_OK; /* nothing to resynthesise */
    const int n = obj->fftLength;
    const int slide = obj->slideLength;
    const size_t outLength = (size_t)n + (size_t)slide * (size_t)(timeLength - 1);

    if (!obj->synthWindowArr) {
        float *synth = (float *)calloc((size_t)n, sizeof(float));
        float *norm = (float *)calloc((size_t)n, sizeof(float));
        if (!synth || !norm) {
            free(synth);
            free(norm);
            return VARELO_STATUS_NO_MEMORY;
        }
        obj->synthWindowArr = synth;
        obj->normWindowArr = norm;
        obj->istftMethod = method;
        compute_window_powers(obj);
    } else if (obj->istftMethod != method) {
        obj->istftMethod = method;
        compute_window_powers(obj);
    }

    /* The normalisation buffer persists while the frame count stays within a
     * factor of two of the one it was made for and it is large enough. */
    const long long lastT = obj->istftTimeLength;
    if (!obj->normDataArr || obj->normCapacity < outLength || !(timeLength <= lastT && lastT <= 2LL * timeLength)) {
        float *buf = (float *)calloc(outLength, sizeof(float));
        if (!buf) return VARELO_STATUS_NO_MEMORY; /* dataArr untouched */
        free(obj->normDataArr);
        obj->normDataArr = buf;
        obj->normCapacity = outLength;
        obj->istftTimeLength = timeLength;
    }
    float *norm = obj->normDataArr;
    memset(norm, 0, outLength * sizeof(float));

    float *re = scratch(obj, 0);
    float *im = scratch(obj, 1);
    const float *synth = obj->synthWindowArr;
    const float *normWin = obj->normWindowArr;
    for (int i = 0; i < timeLength; i++) {
        const size_t row = (size_t)i * (size_t)n;
        fftObj_ifft(obj->fftObj, realArr + row, imagArr + row, re, im);
        float *out = dataArr + (size_t)i * (size_t)slide;
        float *sum = norm + (size_t)i * (size_t)slide;
        for (int j = 0; j < n; j++) {
            out[j] = out[j] + re[j] * synth[j];
            sum[j] = sum[j] + normWin[j];
        }
    }
    for (size_t j = 0; j < outLength; j++)
        if ((double)norm[j] < 1e-6) norm[j] = 1.0f;

    /* Divide in int-sized pieces; outLength may exceed INT_MAX for a huge hop. */
    for (size_t start = 0; start < outLength;) {
        size_t len = outLength - start;
        if (len > (size_t)INT_MAX) len = (size_t)INT_MAX;
        __vdiv(dataArr + start, norm + start, (int)len, NULL);
        start += len;
    }
    return VARELO_STATUS_OK;
}

void stftObj_istft(STFTObj *obj, const float *realArr, const float *imagArr, int timeLength, int method,
                   float *dataArr) {
    (void)stftObj_tryIstft(obj, realArr, imagArr, timeLength, method, dataArr);
}

void stftObj_debug(STFTObj *obj) {
    printf("stft params is: fftLength=%d, slideLength=%d, timeLength=%d\n", obj->fftLength, obj->slideLength,
           obj->timeLength);
}

void stftObj_free(STFTObj *obj) {
    if (!obj) return;
    release(obj);
}
