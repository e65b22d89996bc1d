/*
 * varelo_core.h - the transform core of varelo_dsp_py.
 *
 * Plain C functions on raw single-precision arrays: vector primitives, a
 * power-of-two FFT object, analysis windows, an STFT object and a
 * windowed-sinc resampler.  Every function is exported under the name
 * declared here from the C library libvarelo_dsp (#include
 * <varelo/varelo_core.h>, pkg-config varelo_dsp) and from the Python module's
 * shared object.
 *
 * Conventions
 *  - Arrays are a pointer plus an int length.  Arrays returned by the core are
 *    zero-filled by calloc; the caller releases them with free().
 *  - Objects are opaque handles made by xxx_new(&handle, ...) (returning 0 on
 *    success) and released by xxx_free(handle), which ignores NULL.
 *  - Optional settings are passed by pointer: NULL or an out-of-range value
 *    selects the default.
 *  - Arguments are not checked beyond what each comment states.
 *
 * Typical use:
 *
 *     FFTObj *fft = NULL;
 *     if (fftObj_new(&fft, 10) == 0) {          // 1024-point FFT
 *         fftObj_fft(fft, re, NULL, outRe, outIm);
 *         fftObj_free(fft);
 *     }
 */
#ifndef VARELO_CORE_H
#define VARELO_CORE_H

#ifdef __cplusplus
extern "C" {
#endif

#ifndef VARELO_API
#define VARELO_API __attribute__((visibility("default")))
#endif

/* Status codes: 0 is success; every function that reports a failure uses
 * these. */
#define VARELO_STATUS_OK 0
#define VARELO_STATUS_NO_MEMORY (-1)      /* memory ran out; nothing is left half-made */
#define VARELO_STATUS_BAD_LENGTH (-2)     /* a length outside the range the function states */
#define VARELO_STATUS_BAD_EXPONENT (-100) /* power-of-two exponent outside 1..30 */

/* Window-type codes.  0..8 are the named shapes; the core further accepts the
 * plain codes 9 (Blackman-Harris), 10 (Blackman-Nuttall), 11 (Bartlett-Hann),
 * 12 (Bohman) and 13 (Tukey). */
typedef enum WindowType {
    rect = 0,
    hann = 1,
    hamming = 2,
    blackman = 3,
    kaiser = 4,
    bartlett = 5,
    triang = 6,
    flattop = 7,
    gauss = 8
} WindowType;

/* ------------------------------------------------------------------------ */
/* Vector primitives                                                        */
/* ------------------------------------------------------------------------ */

/* New zero-filled array of length floats; if value is non-NULL and *value is
 * not 0, every element is set to *value. */
VARELO_API float *__vnew(int length, float *value);

/* out[i] = a[i] * b[i]; out == NULL writes over a. */
VARELO_API void __vmul(float *a, float *b, int length, float *out);

/* out[i] = a[i] / b[i]; out == NULL writes over a. */
VARELO_API void __vdiv(float *a, float *b, int length, float *out);

/* out[i] = powf(arr[i], exponent); out == NULL writes over arr. */
VARELO_API void __vpow(float *arr, int length, float *out, float exponent);

/* New array of evenly spaced values from start; type 0 includes stop,
 * any other type excludes it. */
VARELO_API float *__vlinspace(int length, int type, float start, float stop);

/* order-th (default 1) repeated first difference of arr into out (required);
 * out[0 .. length-1-order] holds the result. */
VARELO_API void __vdiff(float *arr, int length, int *order, float *out);

/* Normalised sinc sin(pi x)/(pi x); out == NULL writes over arr. */
VARELO_API void __vsinc(float *arr, int length, float *out);

/* Greatest common divisor by Euclid's algorithm; b must not be 0. */
VARELO_API int util_gcd(int a, int b);

/* In-place padding of a buffer of left + n + right floats whose signal stands
 * at positions left .. left+n-1.  Rule 1 constant, 2 reflect, 3 wrap,
 * 4 symmetric, 5 edge.  The one-sided forms pad only one side: _left with the
 * signal at left .., _right with the signal at 0 ..  */
VARELO_API void __vpad_center1(float *arr, int n, int left, int right, float leftValue, float rightValue);
VARELO_API void __vpad_center2(float *arr, int n, int left, int right);
VARELO_API void __vpad_center3(float *arr, int n, int left, int right);
VARELO_API void __vpad_center4(float *arr, int n, int left, int right);
VARELO_API void __vpad_center5(float *arr, int n, int left, int right);
VARELO_API void __vpad_left1(float *arr, int n, int left, int value);
VARELO_API void __vpad_left2(float *arr, int n, int left);
VARELO_API void __vpad_left3(float *arr, int n, int left);
VARELO_API void __vpad_left4(float *arr, int n, int left);
VARELO_API void __vpad_left5(float *arr, int n, int left);
VARELO_API void __vpad_right1(float *arr, int n, int right, int value);
VARELO_API void __vpad_right2(float *arr, int n, int right);
VARELO_API void __vpad_right3(float *arr, int n, int right);
VARELO_API void __vpad_right4(float *arr, int n, int right);
VARELO_API void __vpad_right5(float *arr, int n, int right);

/* Entry points kept for link compatibility; they do nothing. */
VARELO_API void __vpad(void);
VARELO_API void __mpad(void);

/* ------------------------------------------------------------------------ */
/* FFT object                                                               */
/* ------------------------------------------------------------------------ */

typedef struct FFTObj FFTObj;

/* Creates an FFT of length 2^radix2Exp (radix2Exp in 1..30).  Returns 0, -100
 * for a bad exponent, or -1 when memory runs out (nothing is left allocated
 * and *obj is unchanged in both failure cases). */
VARELO_API int fftObj_new(FFTObj **obj, int radix2Exp);

/* Forward FFT (unscaled) of realIn + i*imagIn; a NULL input counts as zeros.
 * Outputs may alias inputs.  Every array holds N floats. */
VARELO_API void fftObj_fft(FFTObj *obj, const float *realIn, const float *imagIn, float *realOut, float *imagOut);

/* Inverse FFT with the 1/N scaling; same conventions as fftObj_fft. */
VARELO_API void fftObj_ifft(FFTObj *obj, const float *realIn, const float *imagIn, float *realOut, float *imagOut);

/* DCT-II of in into out; orthonormal when isNorm != 0, else
 * out[k] = sum in[n] cos(pi k (2n+1) / 2N). */
VARELO_API void fftObj_dct(FFTObj *obj, const float *in, float *out, int isNorm);

/* Inverse of fftObj_dct for the same isNorm.  in is used as work space and is
 * overwritten. */
VARELO_API void fftObj_idct(FFTObj *obj, float *in, float *out, int isNorm);

/* The FFT length N. */
VARELO_API int fftObj_getFFTLength(FFTObj *obj);

/* Prints the last transform's name and the result scratch arrays on stdout. */
VARELO_API void fftObj_debug(FFTObj *obj);

/* Releases the object; NULL is ignored. */
VARELO_API void fftObj_free(FFTObj *obj);

/* ------------------------------------------------------------------------ */
/* Real FFT object                                                          */
/* ------------------------------------------------------------------------ */

/* The spectrum of a real signal of any length n, bins 0 .. n/2.
 *
 * Algorithm.  For even n the n real samples are packed as n/2 complex values
 * z[j] = x[2j] + i x[2j+1], transformed by an n/2-point complex FFT and
 * separated into the spectra of the even and odd samples by one pass with
 * the twiddles exp(-2 pi i k / n); odd n runs the n-point complex FFT of the
 * samples.  The complex FFT is a mixed-radix self-sorting FFT with radix 4,
 * 2, 3 and 5 passes and a general pass for the odd primes 7 .. 31; a length
 * that is a multiple of 8 (or of 4) first splits into 8 (or 4) interleaved
 * transforms run side by side.  A length with a larger prime factor goes
 * through Bluestein's algorithm on a 2/3/5-smooth length of at least
 * 2n - 1, so every n costs O(n log n).  The factor plan, every twiddle
 * (computed in double precision and rounded once) and every work buffer are
 * made by rfftObj_new: about 30 bytes per sample for an even n whose prime
 * factors are at most 31, 60 for such an odd n, and up to about 120 with a
 * larger prime factor.
 *
 * For even n the imaginary parts of bins 0 and n/2 are written as +0.
 *
 * Numerical contract.  Single precision, the order of operations fixed by
 * the length alone: every SIMD level (portable, SSE2, AVX2), every batch
 * size and every row position gives the same bits.  The error against an
 * exact DFT is a few float32 ulps times log2 n of the largest magnitude of
 * the spectrum.  NaN and infinities in the input spread to the bins they
 * touch (as in any FFT, they may turn whole spectra into NaN).
 *
 * One object serves one thread at a time (it owns its work buffers); the
 * output of a single call may be the same memory as its input, but batch
 * outputs must not overlap the input of a later row. */

typedef struct RFFTObj RFFTObj;

/* Largest length rfftObj_new accepts: 2^24. */
#define VARELO_RFFT_MAX_LENGTH 16777216

/* Creates a real-input FFT of length n (1 <= n <= VARELO_RFFT_MAX_LENGTH).
 * Returns 0, VARELO_STATUS_BAD_LENGTH for a length outside that range, or
 * VARELO_STATUS_NO_MEMORY (nothing is left allocated and *obj is unchanged on failure).
 * Every table and work buffer is allocated here, so no later call can fail. */
VARELO_API int rfftObj_new(RFFTObj **obj, int length);

/* The length n. */
VARELO_API int rfftObj_getLength(const RFFTObj *obj);

/* Forward transform, unscaled: n real samples in -> n/2 + 1 complex bins out,
 * interleaved (re, im), that is 2 * (n/2 + 1) floats (the layout of NumPy's complex64). */
VARELO_API void rfftObj_forward(RFFTObj *obj, const float *in, float *out);

/* Inverse: n/2 + 1 interleaved bins in -> n real samples scaled by 1/n, so that
 * inverse(forward(x)) returns x to rounding.  The imaginary parts of bin 0 and
 * (for even n) bin n/2 are ignored, as numpy.fft.irfft does. */
VARELO_API void rfftObj_inverse(RFFTObj *obj, const float *in, float *out);

/* count forward transforms: row r reads in[r * inStride + j] * window[j] for j < n
 * (window NULL: in[...] alone; the product is one single-precision multiply, as
 * windowing into a buffer first would give) and writes its bins at out + r * outStride.
 * Each row gives exactly the bits of rfftObj_forward on the windowed row. */
VARELO_API void rfftObj_forwardBatch(RFFTObj *obj, const float *in, long long inStride, const float *window,
                                     int count, float *out, long long outStride);

/* count inverse transforms, row r from in + r * inStride into out + r * outStride;
 * each row gives exactly the bits of rfftObj_inverse. */
VARELO_API void rfftObj_inverseBatch(RFFTObj *obj, const float *in, long long inStride, int count, float *out,
                                     long long outStride);

/* Releases the object; NULL is ignored. */
VARELO_API void rfftObj_free(RFFTObj *obj);

/* ------------------------------------------------------------------------ */
/* Window functions                                                         */
/* ------------------------------------------------------------------------ */

/* Each returns a new array whose first length values are the window
 * (symmetric when isPeriodic == 0, periodic otherwise), or NULL when
 * length <= 0 or memory runs out.  The array may be longer than length. */
VARELO_API float *window_createHann(int length, int isPeriodic);
VARELO_API float *window_createHamm(int length, int isPeriodic);
VARELO_API float *window_createBlackman(int length, int isPeriodic);
VARELO_API float *window_createBartlett(int length, int isPeriodic);
VARELO_API float *window_createTriang(int length, int isPeriodic);
VARELO_API float *window_createFlattop(int length, int isPeriodic);
VARELO_API float *window_createBlackmanHarris(int length, int isPeriodic);
VARELO_API float *window_createBlackmanNuttall(int length, int isPeriodic);
VARELO_API float *window_createBartlettHann(int length, int isPeriodic);
VARELO_API float *window_createBohman(int length, int isPeriodic);
/* beta defaults to 5 (NULL or <= 0). */
VARELO_API float *window_createKaiser(int length, int isPeriodic, float *beta);
/* alpha defaults to 2.5 (NULL or <= 0). */
VARELO_API float *window_createGauss(int length, int isPeriodic, float *alpha);
/* ratio defaults to 0.5 (NULL or outside [0, 1]). */
VARELO_API float *window_createTukey(int length, int isPeriodic, float *ratio);

/* The shape of window code 1..13 (Hann ... Tukey, as above) in the given
 * variant, param going to the Kaiser (4), Gauss (8) and Tukey (13) shapes
 * with their defaults; NULL for any other code (0, rectangular, included),
 * for length <= 0 and when memory runs out.  For code-driven callers:
 *     float *w = window_create(code, n, 0, NULL);  ...  free(w); */
VARELO_API float *window_create(int code, int length, int isPeriodic, float *param);

/* The window for a window-type code in the variant used before an FFT;
 * unknown codes give all ones. */
VARELO_API float *window_calFFTWindow(WindowType type, int length);

/* Kaiser filter length and beta for normalised band edges f1, f2 in (0, 1)
 * and an attenuation in dB; writes through the non-NULL pointers. */
VARELO_API void window_calKaiserOrder(int *order, float *beta, float f1, float f2, float attenuation);

/* ------------------------------------------------------------------------ */
/* STFT object                                                              */
/* ------------------------------------------------------------------------ */

typedef struct STFTObj STFTObj;

/* Worker FFT objects per STFT object; fixed by the first stftObj_new. */
VARELO_API extern int __kernelNum;

/* Creates an STFT of frame length 2^radix2Exp (1..30; else returns -100).
 * windowType: NULL means rectangular; slideLength: NULL or <= 0 means
 * fftLength / 4 (at least 1); isContinue: NULL means off. */
VARELO_API int stftObj_new(STFTObj **obj, int radix2Exp, WindowType *windowType, int *slideLength, int *isContinue);

/* New hop length, from the next call on; <= 0 is ignored. */
VARELO_API void stftObj_setSlideLength(STFTObj *obj, int slideLength);

/* Stream mode: input is fed in pieces and frames run on across calls. */
VARELO_API void stftObj_enableContinue(STFTObj *obj, int flag);

/* Padding mode (takes precedence over stream mode). */
VARELO_API void stftObj_enablePadding(STFTObj *obj, int flag);

/* position 0 centre, 1 right, 2 left; mode 0 constant, 1 reflect, 2 wrap;
 * value1/value2: constant values.  NULL leaves a setting unchanged; ignored
 * while padding is off. */
VARELO_API void stftObj_setPadding(STFTObj *obj, int *position, int *mode, float *value1, float *value2);

/* Copies fftLength values over the object's analysis window. */
VARELO_API void stftObj_useWindowDataArr(STFTObj *obj, const float *windowDataArr);

/* The object's own analysis window (still owned by the object). */
VARELO_API float *stftObj_getWindowDataArr(STFTObj *obj);

/* Number of frames stftObj_stft produces for dataLength samples now. */
VARELO_API int stftObj_calTimeLength(STFTObj *obj, int dataLength);

/* (timeLength - 1) * slideLength + fftLength. */
VARELO_API int stftObj_calDataLength(STFTObj *obj, int timeLength);

/* Spectra of every frame: realArr and imagArr each hold
 * stftObj_calTimeLength(dataLength) * fftLength floats, row-major. */
VARELO_API void stftObj_stft(STFTObj *obj, const float *dataArr, int dataLength, float *realArr, float *imagArr);

/* Overlap-add inverse of timeLength frames into dataArr, which holds
 * stftObj_calDataLength(timeLength) zero-filled floats.  method 0 weights by
 * the window and normalises by its square; other values add unweighted
 * frames normalised by the window sum. */
VARELO_API void stftObj_istft(STFTObj *obj, const float *realArr, const float *imagArr, int timeLength, int method, float *dataArr);

/* Prints the object's lengths on stdout. */
VARELO_API void stftObj_debug(STFTObj *obj);

/* Releases the object; NULL is ignored. */
VARELO_API void stftObj_free(STFTObj *obj);

/* ------------------------------------------------------------------------ */
/* Resampler object                                                         */
/* ------------------------------------------------------------------------ */

typedef struct ResampleObj ResampleObj;

/* Windowed-sinc resampler with explicit filter settings (each pointer may be
 * NULL for the default): zeroCrossings > 0 (64), tableBits 1..29 (9, that is
 * 512 table entries per zero crossing), windowType 1..13 (0 or NULL: 1, Hann;
 * other codes: no taper), windowParam for the Kaiser, Gauss and Tukey
 * windows, rollOff in (0, 1] (0.945).  A new object converts 32000 Hz to
 * 16000 Hz.  Returns 0, or -1 when memory runs out or the table of
 * zeroCrossings * 2^tableBits + 1 entries would exceed 2^30 (nothing is left
 * allocated and *obj is unchanged). */
VARELO_API int resampleObj_newWithWindow(ResampleObj **obj, int *zeroCrossings, int *tableBits, int *windowType,
                                         float *windowParam, float *rollOff, int *isScale, int *isContinue);

/* Resampler with a quality preset (Kaiser-tapered, 512 entries per zero
 * crossing): 0 best, 64 zero crossings (default, also for NULL or unknown
 * values); 1 medium, 32; 2 fast, 16.  Returns as resampleObj_newWithWindow. */
VARELO_API int resampleObj_new(ResampleObj **obj, int *qualityType, int *isScale, int *isContinue);

/* Sets the conversion.  Ignored unless both rates are positive and
 * targetRate / sourceRate (in float) is at least 1 / tableNum (at most 512:1
 * down with the presets). */
VARELO_API void resampleObj_setSamplate(ResampleObj *obj, int sourceRate, int targetRate);

/* Sets the output/input ratio directly (the rates' up and down factors
 * become 0).  Ignored when below 1 / tableNum: negative, zero or NaN. */
VARELO_API void resampleObj_setSamplateRatio(ResampleObj *obj, float ratio);

/* Streams.  Output t of a conversion lies at input position
 * t * down / up (the rates' factors, exactly) or t / ratio in double
 * precision (a ratio set directly), counted from the first sample of the
 * stream, so a signal may be fed in pieces of any sizes.  A call that is not
 * the last returns the outputs whose filter has seen all the input it needs
 * and keeps the rest of what later outputs need (at most two filter wings of
 * input); the last call returns the remaining outputs and leaves the object
 * fresh.  Joined, the outputs equal those of one last call on the joined
 * input, bit for bit.
 *
 * The length rule: the outputs of a whole stream of S samples number
 * floor(S * ratio), the product in float, as for a single call (for streams
 * longer than INT_MAX samples, the exact count of outputs before position S;
 * never fewer than the stream has already returned).  A call that is not
 * the last returns the outputs t, from the first not yet returned, whose
 * sample index k satisfies k + filterLength / step < S (step being the
 * table stride floor(min(ratio, 1) * tableNum)), S counting the samples fed
 * so far.  A call whose output count would not fit an int writes nothing and
 * returns 0 (a last call still closes the stream).  Setting other rates
 * (the same ones change nothing), setting a ratio, and switching continue
 * mode off drop an open stream. */

/* Continue mode (flag != 0): every resampleObj_resample call leaves the
 * stream open (is not the last); with flag 0 every call is the last, which
 * on a fresh object is a one-call conversion.  A flag of 0 also drops an
 * open stream. */
VARELO_API void resampleObj_enableContinue(ResampleObj *obj, int flag);

/* Output count of the next stream call with dataLength more samples, last
 * (non-zero) or not, by the length rule above; size outArr with it. */
VARELO_API int resampleObj_calStreamLength(ResampleObj *obj, int dataLength, int last);

/* resampleObj_calStreamLength with `last` set unless continue mode is on. */
VARELO_API int resampleObj_calDataLength(ResampleObj *obj, int dataLength);

/* Feeds dataLength more samples to the stream and writes the outputs that
 * are complete (all of them when last is non-zero) into outArr, which is
 * zero-filled by the caller and holds at least
 * resampleObj_calStreamLength(dataLength, last) floats; returns their
 * number.  On a fresh object a last call is a one-call conversion. */
VARELO_API int resampleObj_resampleStream(ResampleObj *obj, const float *dataArr, int dataLength, int last,
                                          float *outArr);

/* resampleObj_resampleStream with `last` set unless continue mode is on. */
VARELO_API int resampleObj_resample(ResampleObj *obj, const float *dataArr, int dataLength, float *outArr);

/* How far, in output samples, the outputs returned so far lag behind the
 * input fed so far: S * up / down (or S * ratio) minus the outputs
 * returned; 0 on a fresh object. */
VARELO_API double resampleObj_delay(const ResampleObj *obj);

/* Largest table of per-phase tap weights the object may keep, in bytes
 * (default 4 MiB; 0 never keeps one).  Within the bound each output is a dot
 * product with precomputed weights; beyond it the weights are interpolated
 * from the filter table for every output.  Both give the same bits. */
VARELO_API void resampleObj_setPhaseTableLimit(ResampleObj *obj, long long bytes);

/* Releases the object; NULL is ignored. */
VARELO_API void resampleObj_free(ResampleObj *obj);

/* Does nothing. */
VARELO_API void resampleObj_debug(ResampleObj *obj);

#ifdef __cplusplus
}
#endif

#endif /* VARELO_CORE_H */
