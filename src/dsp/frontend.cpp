// frontend.cpp - fields and profiles, and the feature pipeline of frontend.h.
#include "frontend.h"

#include <math.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <sstream>

#include "batch.h"
#include "logs.h"

namespace varelo::dsp {

// Kinds must match except for the integer and real pair, which compares as doubles, so an integer
// too large for a double's 53 bits is rounded first. A boolean never equals a number: true against
// 1 falls through to false. A real NaN equals nothing, not even itself.
bool FieldValue::operator==(const FieldValue &o) const {
    if (kind != o.kind) {
        // 2 and 2.0 are the same value.
        if (kind == Kind::integer && o.kind == Kind::real) return static_cast<double>(integer) == o.real;
        if (kind == Kind::real && o.kind == Kind::integer) return real == static_cast<double>(o.integer);
        return false;
    }
    switch (kind) {
    case Kind::none: return true;
    case Kind::boolean: return flag == o.flag;
    case Kind::integer: return integer == o.integer;
    case Kind::real: return real == o.real;
    case Kind::text: return text == o.text;
    }
    return false;
}

namespace {

using Kind = FieldValue::Kind;

// What a field holds: its value kind, whether None is allowed, and for text
// fields the allowed words.
struct FieldType {
    const char *name;
    Kind kind;
    bool optional;
    // Empty for every kind but text; typed() searches it only for text values.
    std::vector<std::string> words;
};

// The order of this table is the order in which overrides() and fields() list their entries. Each
// name here must also be a key of the stored profile, except low_freq and fmax, which are second
// names for the band edges: resolve() reads the others with at(), which throws for a missing key.
const std::vector<FieldType> &fieldTypes() {
    static const std::vector<FieldType> types = {
        {"sample_rate", Kind::integer, false, {}},
        {"n_fft", Kind::integer, true, {}},
        {"hop_length", Kind::integer, true, {}},
        {"win_length", Kind::integer, true, {}},
        {"frame_length_ms", Kind::real, true, {}},
        {"frame_shift_ms", Kind::real, true, {}},
        {"length_rounding", Kind::text, false, {"floor", "half_up"}},
        {"window", Kind::text, false, {"hann", "hamming", "blackman", "rectangular", "povey"}},
        {"window_periodic", Kind::boolean, false, {}},
        {"center", Kind::boolean, false, {}},
        {"pad_mode", Kind::text, false, {"constant", "reflect"}},
        {"snip_edges", Kind::boolean, false, {}},
        {"drop_last", Kind::boolean, false, {}},
        {"pad_end", Kind::boolean, false, {}},
        {"dither", Kind::real, false, {}},
        {"seed", Kind::integer, false, {}},
        {"remove_dc_offset", Kind::boolean, false, {}},
        {"preemph_coeff", Kind::real, false, {}},
        {"preemph_scope", Kind::text, false, {"frame", "signal"}},
        {"round_to_power_of_two", Kind::boolean, false, {}},
        {"power", Kind::real, false, {}},
        {"power_over_n_fft", Kind::boolean, false, {}},
        {"n_mels", Kind::integer, false, {}},
        {"fmin", Kind::real, false, {}},
        {"fmax", Kind::real, true, {}},
        {"low_freq", Kind::real, false, {}},
        {"high_freq", Kind::real, false, {}},
        {"htk", Kind::boolean, false, {}},
        {"mel_filter", Kind::text, false, {"hz", "mel", "bins"}},
        {"norm", Kind::text, true, {"slaney"}},
        {"log", Kind::text, false, {"db", "ln", "log10"}},
        {"log_floor", Kind::real, false, {}},
        {"top_db", Kind::real, true, {}},
        {"log_offset", Kind::real, false, {}},
        {"log_divisor", Kind::real, false, {}},
        {"n_mfcc", Kind::integer, true, {}},
        {"lifter", Kind::real, false, {}},
        {"lifter_offset", Kind::integer, false, {}},
        {"use_energy", Kind::boolean, false, {}},
        {"energy_floor", Kind::real, false, {}},
        {"raw_energy", Kind::boolean, false, {}},
        {"spectral_energy", Kind::boolean, false, {}},
    };
    return types;
}

FieldValue none() { return FieldValue{}; }
// The long long parameter widens int literals such as 2048 before the call, so that the integer
// overload is chosen without ambiguity.
FieldValue I(long long i) { return FieldValue::of(i); }
FieldValue R(double x) { return FieldValue::of(x); }
FieldValue B(bool b) { return FieldValue::of(b); }
// The explicit std::string matters: a bare const char * converts to bool in preference to a
// user-defined class, so the text would become a flag.
FieldValue T(const char *s) { return FieldValue::of(std::string(s)); }

using Stored = std::map<std::string, FieldValue>;

// The profiles, in stored form: lengths either in samples or in
// milliseconds (the other None), the upper band edge as high_freq (> 0 in Hz,
// <= 0 an offset from the Nyquist frequency), the lower one as fmin.
Stored profileFields(const std::string &profile) {
    // These are the librosa values and the base that the other profiles overwrite, so a change
    // here reaches each profile that does not set the field itself. With the window and hop
    // lengths None, resolve() derives a window of 2048 samples and a hop of 2048 / 4 = 512.
    Stored s = {
        {"sample_rate", I(22050)}, {"n_fft", I(2048)}, {"hop_length", none()}, {"win_length", none()},
        {"frame_length_ms", none()}, {"frame_shift_ms", none()}, {"length_rounding", T("floor")},
        {"window", T("hann")}, {"window_periodic", B(true)}, {"center", B(true)}, {"pad_mode", T("constant")}, {"snip_edges", B(true)},
        {"drop_last", B(false)}, {"pad_end", B(false)}, {"dither", R(0.0)}, {"seed", I(0)},
        {"remove_dc_offset", B(false)}, {"preemph_coeff", R(0.0)}, {"preemph_scope", T("frame")},
        {"round_to_power_of_two", B(false)}, {"power", R(2.0)}, {"power_over_n_fft", B(false)},
        {"n_mels", I(128)}, {"fmin", R(0.0)}, {"high_freq", R(0.0)}, {"htk", B(false)}, {"mel_filter", T("hz")},
        {"norm", T("slaney")}, {"log", T("db")}, {"log_floor", R(1e-10)}, {"top_db", R(80.0)},
        {"log_offset", R(0.0)}, {"log_divisor", R(1.0)}, {"n_mfcc", I(20)}, {"lifter", R(0.0)},
        {"lifter_offset", I(1)}, {"use_energy", B(false)}, {"energy_floor", R(0.0)}, {"raw_energy", B(false)},
        {"spectral_energy", B(false)},
    };
    if (profile == "librosa") return s;
    if (profile == "whisper") {
        s["sample_rate"] = I(16000);
        s["n_fft"] = I(400);
        s["hop_length"] = I(160);
        // With n_fft 400 the centred frames reach 200 samples past each end, and those are filled
        // with mirrored samples rather than zeros.
        s["pad_mode"] = T("reflect");
        s["drop_last"] = B(true);
        s["n_mels"] = I(80);
        s["high_freq"] = R(8000.0);  // Whisper's filters end at 8 kHz whatever the rate
        s["log"] = T("log10");
        // Offset and divisor map a base 10 log v to (v + 4) / 4, so 0 becomes 1 and -4 becomes 0.
        // The inherited top_db of 80 stays in force and is applied before this mapping.
        s["log_offset"] = R(4.0);
        s["log_divisor"] = R(4.0);
        // Without n_mfcc no DCT is built, and width() refuses the mfcc output until an override
        // gives a count.
        s["n_mfcc"] = none();
        return s;
    }
    // The two profiles share their lengths in milliseconds, so the sample counts follow an
    // overridden sample_rate: 25 ms and 10 ms are 400 and 160 samples at 16000 Hz.
    if (profile == "kaldi" || profile == "python_speech_features") {
        const bool kaldi = profile == "kaldi";
        s["sample_rate"] = I(16000);
        s["frame_length_ms"] = R(25.0);
        s["frame_shift_ms"] = R(10.0);
        s["center"] = B(false);
        s["preemph_coeff"] = R(0.97);
        s["htk"] = B(true);
        s["norm"] = none();
        s["log"] = T("ln");
        // With no floor relative to the signal's maximum, log features can be computed block by
        // block, which is what lets these profiles stream log_mel and mfcc.
        s["top_db"] = none();
        s["n_mfcc"] = I(13);
        s["lifter"] = R(22.0);
        // With offset 0 the first cepstrum's lifter factor is 1 + 11 * sin(0) = 1, so it is left
        // as it is.
        s["lifter_offset"] = I(0);
        s["use_energy"] = B(true);
        if (kaldi) {
            // None leaves the size to resolve(), which rounds the frame up to a power of two: 400
            // samples give 512.
            s["n_fft"] = none();
            s["window"] = T("povey");
            s["window_periodic"] = B(false);  // Kaldi's hanning, hamming and blackman are symmetric
            s["remove_dc_offset"] = B(true);
            s["round_to_power_of_two"] = B(true);
            s["n_mels"] = I(23);
            s["fmin"] = R(20.0);
            s["mel_filter"] = T("mel");
            s["log_floor"] = R(static_cast<double>(FLT_EPSILON));
            s["raw_energy"] = B(true);
        } else {
            // This size is fixed, unlike the one above, so a higher sample_rate can make the 25 ms
            // frame too long for it. At 22050 Hz the frame is 551 samples and resolve() refuses it
            // until n_fft is raised.
            s["n_fft"] = I(512);
            s["length_rounding"] = T("half_up");
            s["window"] = T("rectangular");
            s["pad_end"] = B(true);
            s["preemph_scope"] = T("signal");
            s["power_over_n_fft"] = B(true);
            s["n_mels"] = I(26);
            s["mel_filter"] = T("bins");
            s["log_floor"] = R(DBL_EPSILON);
            // The energy then comes from the power spectrum, so raw_energy must stay false as in
            // the base values; resolve() refuses both together.
            s["spectral_energy"] = B(true);
        }
        return s;
    }
    std::string names;
    for (const std::string &p : Frontend::profiles()) names += (names.empty() ? "'" : ", '") + p + "'";
    throw std::invalid_argument("profile must be one of " + names + ", not '" + profile + "'.");
}

// Values are spelled as Python literals for the error messages. Reals get 17 significant digits,
// enough to tell any two doubles apart, so 0.1 shows as 0.10000000000000001 and 2.0 as 2.
std::string show(const FieldValue &v) {
    std::ostringstream o;
    switch (v.kind) {
    case Kind::none: return "None";
    case Kind::boolean: return v.flag ? "True" : "False";
    case Kind::integer: return std::to_string(v.integer);
    case Kind::real: o.precision(17); o << v.real; return o.str();
    case Kind::text: return "'" + v.text + "'";
    }
    return "";
}

const char *kindName(Kind k) {
    switch (k) {
    case Kind::none: return "None";
    case Kind::boolean: return "a bool";
    case Kind::integer: return "an int";
    case Kind::real: return "a number";
    case Kind::text: return "a str";
    }
    return "";
}

// The value checked against its field's type (ints are numbers too).
FieldValue typed(const std::string &name, const FieldValue &v) {
    const FieldType *type = nullptr;
    for (const FieldType &t : fieldTypes())
        if (name == t.name) type = &t;
    if (!type) throw FieldTypeError("Frontend() got an unknown field '" + name + "'.");
    if (v.kind == Kind::none) {
        // For a field that may not be None, control falls through to the type error at the end.
        if (type->optional) return v;
    } else if (v.kind == type->kind) {
        // Kinds other than text pass here at once; their ranges are checked in resolve(), where
        // related fields are known.
        if (v.kind != Kind::text || std::find(type->words.begin(), type->words.end(), v.text) != type->words.end())
            return v;
        std::string words;
        for (const std::string &w : type->words) words += (words.empty() ? "'" : ", '") + w + "'";
        throw std::invalid_argument(name + " must be one of " + words + (type->optional ? " or None" : "") +
                                    ", not '" + v.text + "'.");
    } else if (v.kind == Kind::integer && type->kind == Kind::real) {
        // Converting here means that num() in resolve() finds the value in the real member even
        // when the caller gave 25 rather than 25.0.
        return FieldValue::of(static_cast<double>(v.integer));
    }
    throw FieldTypeError(name + " must be " + kindName(type->kind) + (type->optional ? " or None" : "") + ", not " +
                         kindName(v.kind) + ".");
}

// Declared ahead of its definition because samplesOf() uses it. The noreturn attribute belongs on
// this first declaration and tells the compiler that the code after a failed check is not reached.
[[noreturn]] void contradiction(const std::string &what);

// Kaldi's rounding of a length in milliseconds (truncation of the single
// precision rate * 0.001 * ms), or half up of the double (ms / 1000) * rate.
long long samplesOf(double ms, long long rate, bool halfUp, const char *field) {
    // This value only serves the range check, which must come before the casts below: converting a
    // floating value that does not fit the integer type is undefined. Both tests are negated
    // comparisons so that a NaN fails them too.
    const double exact = ms / 1000.0 * static_cast<double>(rate);
    if (!(ms > 0.0) || !(exact < 2147483647.0))
        contradiction(std::string(field) + " must give a length from 1 to 2147483647 samples at sample_rate " +
                      std::to_string(rate) + ", not " + show(FieldValue::of(ms)) + " ms.");
    // At 11025 Hz, 25 ms is 275.625 samples, which gives 276 here and 275 by the truncation below.
    if (halfUp) return static_cast<long long>(std::floor(ms / 1000.0 * static_cast<double>(rate) + 0.5));
    // A length below one sample truncates to 0, which passes the check above; resolve() refuses a
    // window or hop below 1. The arithmetic is kept in float on purpose, since doubles could land
    // on the other side of a whole number.
    return static_cast<long long>(static_cast<float>(rate) * 0.001f * static_cast<float>(ms));
}

// Gives the smallest power of two that is not below n: 400 gives 512, 512 stays 512 and 1 stays 1.
long long nextPowerOfTwo(long long n) {
    long long p = 1;
    while (p < n) p *= 2;
    return p;
}

void contradiction(const std::string &what) { throw std::invalid_argument(what); }

}  // namespace

// Everything a front-end computes with, built once.
struct Frontend::Plan {
    // The plan is filled by the constructor and resolve() and then only read. Streams hold it
    // through a shared pointer to const, so it outlives the front-end that made it if a stream
    // still needs it.
    std::string profile;
    // The caller's overrides after typed(), in table order, including None values and second names
    // such as fmax.
    Fields given;
    // Profile and overrides merged. When one of the two forms of a length is set, the other is
    // None; the band edges are held only as fmin and high_freq.
    Stored stored;
    Fields resolved;

    // After resolve(), 1 <= win <= nFft <= 2^24 and 1 <= hop <= 2^31 - 1. Later casts of nFft and
    // win to int rely on these bounds.
    long long sampleRate = 0, nFft = 0, win = 0, hop = 0;
    Framing framing;
    std::vector<float> window;  // framing.span values
    FramePrep prep;
    bool magnitude = false, overNfft = false;
    std::unique_ptr<MelBank> mel;
    // nMfcc stays 0 when n_mfcc is None, and dct is then null; width() tests this before any
    // cepstra are computed.
    int nMels = 0, nMfcc = 0;
    enum class Log { db, ln, log10 } log = Log::db;
    float logFloor = 0.0f;
    bool hasTopDb = false;
    float topDbUnits = 0.0f;  // top_db in the log's own units
    bool rescale = false;
    float logOffset = 0.0f, logDivisor = 1.0f;
    std::unique_ptr<DctMatrix> dct;
    std::vector<float> lifter;  // n_mfcc factors, empty for none
    bool useEnergy = false, spectralEnergy = false;
    // Already a logarithm, and meaningful only when hasEnergyFloor is set.
    float logEnergyFloor = 0.0f;
    bool hasEnergyFloor = false;

    // The log features of count energies in place: floored at log_floor,
    // natural logs (logs.h), then times 10 / ln 10 for decibels or 1 / ln 10
    // for base 10.
    void logsOf(float *v, std::size_t count) const {
        // The comparison is written so that a NaN, for which it is false, also becomes the floor.
        for (std::size_t i = 0; i < count; ++i) v[i] = v[i] > logFloor ? v[i] : logFloor;
        naturalLogs(v, count);
        // An energy of 100 has the natural log 4.605, which these factors turn into 20 decibels or
        // 2 in base 10.
        const float scale = log == Log::db ? 4.34294481903251827651f : 0.434294481903251827651f;
        if (log != Log::ln)
            for (std::size_t i = 0; i < count; ++i) v[i] = v[i] * scale;
    }
};

namespace {

// Derives the plan from the merged fields and throws at the first value out of range or in
// conflict. The order matters: the sample rate comes before the lengths, the window before n_fft,
// and both before the hop, the framing and the filters, since each step uses the checked results
// of those before it.
void resolve(Frontend::Plan &p) {
    Stored &s = p.stored;
    // These readers trust the kinds that typed() and the profiles established. On a None field
    // num() would return whatever the unused member holds, so optional fields are tested with
    // isNone() first.
    auto num = [&](const char *n) { return s.at(n).real; };
    auto flag = [&](const char *n) { return s.at(n).flag; };
    auto word = [&](const char *n) { return s.at(n).text; };
    auto isNone = [&](const char *n) { return s.at(n).kind == Kind::none; };

    p.sampleRate = s.at("sample_rate").integer;
    if (p.sampleRate <= 0) contradiction("sample_rate must be > 0, not " + std::to_string(p.sampleRate) + ".");
    const bool halfUp = word("length_rounding") == "half_up";
    // Milliseconds win over win_length, and n_fft is the last resort. The constructor has already
    // cleared whichever form the caller replaced, so a profile's milliseconds do not hide a given
    // win_length.
    if (!isNone("frame_length_ms")) p.win = samplesOf(num("frame_length_ms"), p.sampleRate, halfUp, "frame_length_ms");
    else if (!isNone("win_length")) p.win = s.at("win_length").integer;
    else if (!isNone("n_fft")) p.win = s.at("n_fft").integer;
    else contradiction("win_length and n_fft are both None: give one of them (or frame_length_ms).");
    const char *winName = isNone("frame_length_ms") ? "win_length" : "frame_length_ms";
    if (p.win < 1) contradiction(std::string(winName) + " gives a frame of " + std::to_string(p.win) + " samples; it must be >= 1.");
    const bool pow2 = flag("round_to_power_of_two");
    p.nFft = isNone("n_fft") ? (pow2 ? nextPowerOfTwo(p.win) : p.win) : s.at("n_fft").integer;
    // The upper bound holds before nFft is used as an int or in the product of filter weights
    // below.
    if (p.nFft < 1 || p.nFft > (1LL << 24)) contradiction("n_fft must be in [1, 16777216], not " + std::to_string(p.nFft) + ".");
    // This can fail only for an explicit n_fft, since a derived one is the power of two by
    // construction.
    if (pow2 && p.nFft != nextPowerOfTwo(p.win))
        contradiction("n_fft (" + std::to_string(p.nFft) + ") contradicts round_to_power_of_two=True, which gives " +
                      std::to_string(nextPowerOfTwo(p.win)) + " for a frame of " + std::to_string(p.win) + " samples.");
    if (p.win > p.nFft)
        contradiction(std::string(winName) + " gives a frame of " + std::to_string(p.win) +
                      " samples, longer than n_fft (" + std::to_string(p.nFft) + ").");
    if (!isNone("frame_shift_ms")) p.hop = samplesOf(num("frame_shift_ms"), p.sampleRate, halfUp, "frame_shift_ms");
    else if (!isNone("hop_length")) p.hop = s.at("hop_length").integer;
    else p.hop = p.win / 4;
    if (p.hop < 1 || p.hop > 2147483647LL)
        contradiction("hop_length must be in [1, 2147483647], not " + std::to_string(p.hop) + ".");

    // Framing.
    const bool center = flag("center"), snip = flag("snip_edges"), dropLast = flag("drop_last"), padEnd = flag("pad_end");
    // snip_edges is true in every profile, so frames centred at half hops need center=False as
    // well as snip_edges=False when the profile centres its frames.
    if (center && !snip) contradiction("center=True and snip_edges=False contradict each other: frames are centred either at t * hop_length (center) or at t * hop_length + hop_length / 2 (snip_edges=False).");
    if (padEnd && (center || !snip)) contradiction(std::string("pad_end=True contradicts ") + (center ? "center=True" : "snip_edges=False") + ": it pads zeros after the end of uncentred frames.");
    if (dropLast && !center) contradiction("drop_last=True needs center=True (it drops the last centred frame).");
    Framing &f = p.framing;
    f.hop = p.hop;
    f.dropLast = dropLast;
    if (center) {
        f.rule = Framing::Rule::centered;
        f.edge = word("pad_mode") == "reflect" ? Framing::Edge::reflect : Framing::Edge::zeros;
        // Centred frames span the whole n_fft, with the shorter window placed inside it, while the
        // other rules read only the window's own samples. The count of frames in a signal
        // therefore depends on n_fft in the first case and on the window length in the second.
        f.span = p.nFft;
        f.pad = p.nFft / 2;
    } else {
        f.rule = !snip ? Framing::Rule::midpoint : padEnd ? Framing::Rule::padEnd : Framing::Rule::valid;
        f.edge = !snip ? Framing::Edge::symmetric : Framing::Edge::zeros;
        f.span = p.win;
    }
    // The window: centred in n_fft for centred frames, else the frame itself.
    const std::vector<float> w = namedWindow(word("window"), static_cast<int>(p.win), "window", flag("window_periodic"));
    // Zeros first, so that the places around a window shorter than the span stay zero.
    p.window.assign(static_cast<std::size_t>(f.span), 0.0f);
    // For n_fft 512 and a window of 400 this puts 56 zeros on each side. When the difference is
    // odd the extra zero goes to the right: a window of 401 has 55 before it and 56 after.
    const std::size_t left = center ? static_cast<std::size_t>((p.nFft - p.win) / 2) : 0;
    std::copy(w.begin(), w.end(), p.window.begin() + static_cast<std::ptrdiff_t>(left));

    // Frame preparation.
    const double dither = num("dither");
    // Negated so that a NaN is refused as well.
    if (!(dither >= 0.0)) contradiction("dither must be >= 0.");
    p.prep.dither = static_cast<float>(dither);
    // A negative seed is accepted and wraps modulo 2^64, so distinct seeds remain distinct.
    p.prep.seed = static_cast<std::uint64_t>(s.at("seed").integer);
    p.prep.removeDc = flag("remove_dc_offset");
    p.prep.preemph = static_cast<float>(num("preemph_coeff"));
    p.prep.preemphWholeSignal = word("preemph_scope") == "signal";
    p.useEnergy = flag("use_energy");
    p.spectralEnergy = flag("spectral_energy");
    if (p.spectralEnergy && flag("raw_energy"))
        contradiction("spectral_energy=True and raw_energy=True contradict each other: the energy is taken from the power spectrum or from the raw frame.");
    // The frame preparation measures an energy only when it is wanted and does not come from the
    // spectrum. For spectral energy, Worker::frames fills the same buffer itself after the
    // transform.
    p.prep.energy = !p.useEnergy || p.spectralEnergy ? FramePrep::Energy::none
                    : flag("raw_energy")             ? FramePrep::Energy::raw
                                                     : FramePrep::Energy::windowed;
    const double energyFloor = num("energy_floor");
    // Zero or less means no floor of its own; log_floor still bounds the energy in Worker::frames.
    p.hasEnergyFloor = energyFloor > 0.0;
    // The log is taken once here so that each frame's log energy is compared directly.
    if (p.hasEnergyFloor) p.logEnergyFloor = logf(static_cast<float>(energyFloor));

    // Spectrum.
    const double power = num("power");
    if (power != 1.0 && power != 2.0) contradiction("power must be 1.0 or 2.0, not " + show(s.at("power")) + ".");
    p.magnitude = power == 1.0;
    p.overNfft = flag("power_over_n_fft");

    // Mel bank.
    const long long nMels = s.at("n_mels").integer;
    if (nMels < 1 || nMels > 65536) contradiction("n_mels must be in [1, 65536], not " + std::to_string(nMels) + ".");
    p.nMels = static_cast<int>(nMels);
    const double nyquist = static_cast<double>(p.sampleRate) / 2.0;
    const double low = num("fmin"), highField = num("high_freq");
    // At 16000 Hz the Nyquist frequency is 8000, so a high_freq of 0 gives 8000, -400 gives 7600
    // and 7000 stays 7000.
    const double high = highField > 0.0 ? highField : nyquist + highField;
    if (!(low >= 0.0)) contradiction("fmin (low_freq) must be >= 0, not " + show(s.at("fmin")) + ".");
    // A positive high_freq does not follow the rate: the whisper profile's 8000 Hz is refused here
    // when sample_rate is lowered to 8000 unless the edge is overridden too.
    if (high > nyquist)
        contradiction("fmax (high_freq) of " + show(R(high)) + " Hz is above the Nyquist frequency, sample_rate / 2 = " +
                      show(R(nyquist)) + " Hz.");
    // A NaN upper edge passes the test above, where every comparison with it is false, and is
    // caught by this negated one.
    if (!(high > low))
        contradiction("fmin (low_freq) of " + show(R(low)) + " Hz must be below fmax (high_freq), here " + show(R(high)) + " Hz.");
    // The filters are built over every bin: bounded so construction stays short.
    if (nMels * (p.nFft / 2 + 1) > (1LL << 27))
        contradiction("n_mels (" + std::to_string(nMels) + ") times the n_fft // 2 + 1 bins (" +
                      std::to_string(p.nFft / 2 + 1) + ") exceeds 134217728 filter weights.");
    const std::string shape = word("mel_filter");
    // Slaney is the only word the field allows, so anything but None means that normalisation.
    const bool slaney = !isNone("norm");
    p.mel = std::make_unique<MelBank>(shape == "hz" ? MelBank::Shape::hz : shape == "mel" ? MelBank::Shape::mel : MelBank::Shape::bins,
                                      p.nMels, static_cast<int>(p.nFft), static_cast<double>(p.sampleRate), low, high,
                                      flag("htk"), slaney);

    // Log.
    const std::string log = word("log");
    p.log = log == "db" ? Frontend::Plan::Log::db : log == "ln" ? Frontend::Plan::Log::ln : Frontend::Plan::Log::log10;
    const double floor = num("log_floor");
    if (!(floor > 0.0)) contradiction("log_floor must be > 0, not " + show(s.at("log_floor")) + ".");
    p.logFloor = static_cast<float>(floor);
    p.hasTopDb = !isNone("top_db");
    if (p.hasTopDb) {
        const double topDb = num("top_db");
        if (!(topDb >= 0.0)) contradiction("top_db must be >= 0 or None, not " + show(s.at("top_db")) + ".");
        // The floor is applied to logs before rescaling, so it must be in their units: 80 decibels
        // are 80, 8 in base 10, or 80 * ln 10 / 10 = 18.42 in natural logs.
        p.topDbUnits = static_cast<float>(p.log == Frontend::Plan::Log::db      ? topDb
                                          : p.log == Frontend::Plan::Log::log10 ? topDb / 10.0
                                                                                : topDb * std::log(10.0) / 10.0);
    }
    p.logOffset = static_cast<float>(num("log_offset"));
    p.logDivisor = static_cast<float>(num("log_divisor"));
    // Tested after the conversion to float, so a double too small for a float is refused as well.
    if (p.logDivisor == 0.0f) contradiction("log_divisor must not be 0.");
    p.rescale = p.logOffset != 0.0f || p.logDivisor != 1.0f;

    // Cepstra.
    if (!isNone("n_mfcc")) {
        const long long q = s.at("n_mfcc").integer;
        if (q < 1) contradiction("n_mfcc must be >= 1 or None, not " + std::to_string(q) + ".");
        // Together with the bound on n_mels this keeps the count within an int for the cast below.
        if (q > nMels)
            contradiction("n_mfcc (" + std::to_string(q) + ") must not exceed n_mels (" + std::to_string(nMels) + ").");
        p.nMfcc = static_cast<int>(q);
        p.dct = std::make_unique<DctMatrix>(p.nMels, p.nMfcc);
        const double L = num("lifter");
        if (!(L >= 0.0)) contradiction("lifter must be >= 0, not " + show(s.at("lifter")) + ".");
        if (L > 0.0) {
            const long long offset = s.at("lifter_offset").integer;
            // The factor is 1 + L / 2 * sin(pi * (i + offset) / L). For L = 22 and offset 0 it
            // runs from 1 at i = 0 to 1 + 11 = 12 at i = 11; with offset 1 the peak moves to i =
            // 10. L = 0 leaves the vector empty, which also avoids the division by zero.
            for (int i = 0; i < p.nMfcc; ++i)
                p.lifter.push_back(static_cast<float>(1.0 + L / 2.0 * std::sin(3.14159265358979323846 * static_cast<double>(i + offset) / L)));
        }
    }

    // The resolved view: every field, lengths in samples, both band-edge forms.
    for (const FieldType &t : fieldTypes()) {
        const std::string name = t.name;
        FieldValue v;
        // Derived values replace the stored ones, while the millisecond fields and high_freq keep
        // their stored form. The two forms agree by construction, so this list can be given back
        // as overrides of the same profile without a contradiction.
        if (name == "n_fft") v = I(p.nFft);
        else if (name == "win_length") v = I(p.win);
        else if (name == "hop_length") v = I(p.hop);
        else if (name == "low_freq") v = R(low);
        else if (name == "fmax") v = R(high);
        else v = s.at(name);
        p.resolved.emplace_back(name, v);
    }
}

}  // namespace

const std::vector<std::string> &Frontend::profiles() {
    static const std::vector<std::string> names = {"librosa", "kaldi", "whisper", "python_speech_features"};
    return names;
}

// The match is exact and case matters; any other name throws.
Frontend::Output Frontend::outputNamed(const std::string &name) {
    if (name == "power_mel") return Output::powerMel;
    if (name == "log_mel") return Output::logMel;
    if (name == "mfcc") return Output::mfcc;
    throw std::invalid_argument("output must be 'power_mel', 'log_mel' or 'mfcc', not '" + name + "'.");
}

// The spectral energy's partial sums (see Worker::frames) and their total:
// sums[j * stride + at] for j < kEnergySums, added in pairs.
constexpr std::size_t kEnergySums = 8;
static_assert(kEnergySums == 8, "pairedSum adds eight partial sums");
// With stride 1 the sums belong to one frame; with stride count they are columns holding one sum
// for each frame. Both layouts are added in the same order.
inline float pairedSum(const float *sums, std::size_t at, std::size_t stride) {
    const auto s = [&](std::size_t j) { return sums[j * stride + at]; };
    return ((s(0) + s(1)) + (s(2) + s(3))) + ((s(4) + s(5)) + (s(6) + s(7)));
}

// Per thread: the frame engine and the buffers of a block of frames.
struct Frontend::Worker {
    // Holds working state that compute() writes to, so two threads must not use one worker at the
    // same time.
    std::unique_ptr<FrameSpectra> spectra;
    std::vector<float> spectrum, energy, power, mels, cepstra, partial;
    batch::Workers<Worker> workers;  // the other threads' workers, kept between calls

    // Only the frame engine is cloned. The buffers start empty and take their size in frames() or
    // finish().
    std::unique_ptr<Worker> clone() const {
        auto w = std::make_unique<Worker>();
        w->spectra = spectra->clone();
        return w;
    }

    // Frames [t0, t0 + count) of output `out` into rows of dst (width
    // floats); with deferred, log features stop before top_db and the
    // rescaling (rows of n_mels floats, for finish()), and cepstra's log
    // energies (use_energy) go to energies[0 .. count).
    void frames(const Plan &p, Output output, const float *x, long long base, long long n, long long t0,
                std::size_t count, float *dst, bool deferred, float *energies);
    // top_db and rescaling of a whole row of count frames of log features,
    // and for cepstra their DCT (frames by columns, a block at a time) into
    // dst with the log energies of `energies`.
    void finish(const Plan &p, Output output, float *logs, std::size_t count, const float *energies, float *dst);
};

// Runs one block through the chain: spectra, power, mel energies, logs, rescaling, DCT, lifter. It
// returns as soon as the wanted output is reached. Every intermediate buffer is resized here, so
// blocks of different sizes may follow each other on one worker.
void Frontend::Worker::frames(const Plan &p, Output output, const float *x, long long base, long long n,
                              long long t0, std::size_t count, float *dst, bool deferred, float *energies) {
    // Each spectrum is stored as pairs of real and imaginary parts, hence two floats for a bin.
    const std::size_t bins = spectra->bins(), stride = 2 * bins;
    const std::size_t nMels = static_cast<std::size_t>(p.nMels);
    spectrum.resize(count * stride);
    energy.resize(count);
    power.resize(bins * count);
    mels.resize(nMels * count);
    spectra->compute(x, base, n, t0, count, spectrum.data(), stride, energy.data());
    // The block works by columns (value i of frame f at i * count + f), so
    // that the sums over bins and filters run over the frames side by side.
    const float invN = 1.0f / static_cast<float>(p.nFft);
    // Bin by bin, so that the columns are written in order (the frames'
    // spectra are read as count sequential streams).
    const float *spectrumData = spectrum.data();
    float *pw = power.data();
    // With one frame a column is a single value, so one flat loop over the bins gives the same
    // layout without the inner loop.
    if (count == 1) {
        for (std::size_t k = 0; k < bins; ++k) pw[k] = spectrumData[2 * k] * spectrumData[2 * k] + spectrumData[2 * k + 1] * spectrumData[2 * k + 1];
    } else {
        for (std::size_t k = 0; k < bins; ++k) {
            float *column = pw + k * count;
            for (std::size_t f = 0; f < count; ++f) {
                const float re = spectrumData[f * stride + 2 * k], im = spectrumData[f * stride + 2 * k + 1];
                column[f] = re * re + im * im;
            }
        }
    }
    // The root and the scaling come before the energy sum, which therefore adds the same values
    // that the mel filters read.
    if (p.magnitude)
        for (std::size_t i = 0; i < bins * count; ++i) pw[i] = sqrtf(pw[i]);
    if (p.overNfft)
        for (std::size_t i = 0; i < bins * count; ++i) pw[i] = pw[i] * invN;
    if (p.spectralEnergy) {
        // Each frame's sum over bins as kEnergySums partial sums, sum j over
        // the bins k = j (mod kEnergySums) in bin order, then added in pairs:
        // ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)).  A lone frame
        // (a stream's usual block) then waits for eight short chains of
        // additions rather than one as long as the spectrum.
        float *e = energy.data();
        if (count == 1) {
            float sums[kEnergySums] = {};
            std::size_t k = 0;
            for (; k + kEnergySums <= bins; k += kEnergySums)
                for (std::size_t j = 0; j < kEnergySums; ++j) sums[j] = sums[j] + power[k + j];
            // The bins left over continue at sum 0. For 257 bins the loop above covers 256 and the
            // last bin joins sums[0], just as 256 % 8 = 0 sends it there in the branch for several
            // frames.
            for (std::size_t j = 0; k + j < bins; ++j) sums[j] = sums[j] + power[k + j];
            e[0] = pairedSum(sums, 0, 1);
        } else {
            // assign() rather than resize(), because the sums of the previous block must be
            // cleared.
            partial.assign(kEnergySums * count, 0.0f);
            for (std::size_t k = 0; k < bins; ++k) {
                const float *column = power.data() + k * count;
                float *sum = partial.data() + (k % kEnergySums) * count;
                for (std::size_t f = 0; f < count; ++f) sum[f] = sum[f] + column[f];
            }
            for (std::size_t f = 0; f < count; ++f) e[f] = pairedSum(partial.data(), f, count);
        }
    }
    float *m = mels.data();
    p.mel->applyColumns(power.data(), count, m);
    // Turns the columns back into one row of width values for each frame, the layout that callers
    // receive.
    auto store = [&](const float *columns, std::size_t width) {
        for (std::size_t f = 0; f < count; ++f)
            for (std::size_t i = 0; i < width; ++i) dst[f * width + i] = columns[i * count + f];
    };
    if (output == Output::powerMel) return store(m, nMels);
    p.logsOf(m, nMels * count);
    // An energy is floored before its log in the same way as the mel energies, and then raised to
    // energy_floor if there is one. Neither top_db nor the rescaling touches it.
    auto logEnergy = [&](float e) {
        float le = logf(e > p.logFloor ? e : p.logFloor);
        if (p.hasEnergyFloor && le < p.logEnergyFloor) le = p.logEnergyFloor;
        return le;
    };
    // The floor of top_db needs the maximum over the whole signal, which a single block does not
    // know. The plain logs are stored for finish(), and the log energies are kept aside because
    // the energy buffer is overwritten by the next block.
    if (deferred) {
        if (output == Output::mfcc && p.useEnergy)
            for (std::size_t f = 0; f < count; ++f) energies[f] = logEnergy(energy[f]);
        return store(m, nMels);
    }
    // Must precede the DCT, so that cepstra are computed from the same values that log_mel gives.
    if (p.rescale)
        for (std::size_t i = 0; i < nMels * count; ++i) m[i] = (m[i] + p.logOffset) / p.logDivisor;
    if (output == Output::logMel) return store(m, nMels);
    const std::size_t q = static_cast<std::size_t>(p.nMfcc);
    cepstra.resize(q * count);
    float *c = cepstra.data();
    p.dct->applyColumns(m, count, c);
    for (std::size_t i = 0; i < p.lifter.size(); ++i)
        for (std::size_t f = 0; f < count; ++f) c[i * count + f] = c[i * count + f] * p.lifter[i];
    // Column 0 is the first cepstrum of every frame. It is replaced after the lifter, so the log
    // energy is not scaled by a lifter factor.
    if (p.useEnergy)
        for (std::size_t f = 0; f < count; ++f) c[f] = logEnergy(energy[f]);
    store(c, q);
}

// Needs the logs of every frame of the row, since the maximum is taken over all of them. The logs
// are changed in place; for log_mel they already lie in the caller's output, so only cepstra are
// written to dst.
void Frontend::Worker::finish(const Plan &p, Output output, float *logs, std::size_t count,
                              const float *energies, float *dst) {
    const std::size_t nMels = static_cast<std::size_t>(p.nMels), total = count * nMels;
    float top = -INFINITY;
    for (std::size_t i = 0; i < total; ++i) top = logs[i] > top ? logs[i] : top;
    // With a maximum of 5 dB and top_db 80, everything below -75 dB is raised to -75.
    const float bottom = top - p.topDbUnits;
    for (std::size_t i = 0; i < total; ++i) {
        float v = logs[i] < bottom ? bottom : logs[i];
        // Rescaling comes after the floor because topDbUnits is in the units of the unscaled log.
        if (p.rescale) v = (v + p.logOffset) / p.logDivisor;
        logs[i] = v;
    }
    if (output != Output::mfcc) return;
    // Working on 64 frames at a time bounds the two column buffers however long the signal is.
    const std::size_t q = static_cast<std::size_t>(p.nMfcc), block = 64;
    for (std::size_t t0 = 0; t0 < count; t0 += block) {
        const std::size_t m = std::min(block, count - t0);
        mels.resize(nMels * m);
        cepstra.resize(q * m);
        // Turns the stored rows into the columns that the DCT takes.
        for (std::size_t f = 0; f < m; ++f)
            for (std::size_t i = 0; i < nMels; ++i) mels[i * m + f] = logs[(t0 + f) * nMels + i];
        p.dct->applyColumns(mels.data(), m, cepstra.data());
        for (std::size_t f = 0; f < m; ++f) {
            float *row = dst + (t0 + f) * q;
            for (std::size_t i = 0; i < q; ++i) row[i] = cepstra[i * m + f];
            for (std::size_t i = 0; i < p.lifter.size(); ++i) row[i] = row[i] * p.lifter[i];
            // As in frames(), the energy replaces the first cepstrum after the lifter.
            if (p.useEnergy) row[0] = energies[t0 + f];
        }
    }
}

// Checks each override alone, merges them all into the profile's stored form, and only then
// resolves the result. Checks between two spellings of one quantity happen during the merge, since
// the stored form keeps just one of them.
Frontend::Frontend(const std::string &profile, const Fields &overrides) {
    auto plan = std::make_shared<Plan>();
    plan->profile = profile;
    plan->stored = profileFields(profile);
    Stored &s = plan->stored;
    std::map<std::string, FieldValue> given;
    // A name given twice keeps its last value.
    for (const auto &[name, value] : overrides) given[name] = typed(name, value);
    for (const FieldType &t : fieldTypes())
        if (given.count(t.name)) plan->given.emplace_back(t.name, given.at(t.name));
    // The rate and the rounding are read ahead of the merge because the comparisons of lengths and
    // band edges below depend on them.
    const long long rate = given.count("sample_rate") ? given.at("sample_rate").integer : s.at("sample_rate").integer;
    const bool halfUp = (given.count("length_rounding") ? given.at("length_rounding") : s.at("length_rounding")).text == "half_up";

    for (const auto &[name, value] : given) {
        // These four are stored in another form or clear their counterpart, so they are handled
        // below. The remaining names, among them fmin, high_freq, win_length and hop_length, are
        // stored as given.
        if (name == "low_freq" || name == "fmax" || name == "frame_length_ms" || name == "frame_shift_ms") continue;
        s[name] = value;
    }
    // Band edges: fmin and low_freq are one edge, fmax and high_freq the other.
    if (given.count("low_freq")) {
        if (given.count("fmin") && given.at("fmin").real != given.at("low_freq").real)
            contradiction("fmin (" + show(given.at("fmin")) + ") and low_freq (" + show(given.at("low_freq")) +
                          ") are the same band edge and differ.");
        s["fmin"] = given.at("low_freq");
    }
    if (given.count("fmax")) {
        const FieldValue &v = given.at("fmax");
        if (v.kind == Kind::real && !(v.real > 0.0))
            contradiction("fmax must be > 0 Hz or None, not " + show(v) + " (high_freq takes offsets from the Nyquist frequency).");
        // None stands for the Nyquist frequency, which the stored form writes as an offset of 0.
        const double h = v.kind == Kind::none ? 0.0 : v.real;
        if (given.count("high_freq")) {
            const double nyquist = static_cast<double>(rate) / 2.0, g = given.at("high_freq").real;
            // Compared in Hz, so different spellings of one edge agree: at 16000 Hz an fmax of
            // 7600 matches a high_freq of -400.
            if ((h > 0.0 ? h : nyquist) != (g > 0.0 ? g : nyquist + g))
                contradiction("fmax (" + show(v) + ") and high_freq (" + show(given.at("high_freq")) +
                              ") are the same band edge and differ.");
        }
        // When both are given and agree, high_freq keeps the form the caller chose.
        if (!given.count("high_freq")) s["high_freq"] = R(h);
    }
    // Lengths: in samples or in milliseconds, one form at a time.
    const std::pair<const char *, const char *> lengths[] = {{"win_length", "frame_length_ms"},
                                                            {"hop_length", "frame_shift_ms"}};
    for (const auto &[samples, ms] : lengths) {
        const bool bySamples = given.count(samples) > 0, byMs = given.count(ms) > 0;
        // Milliseconds that are given become the stored form, and win_length or hop_length is
        // cleared. If both are given they must mean the same count: 400 samples and 25 ms agree at
        // 16000 Hz.
        if (byMs && given.at(ms).kind != Kind::none) {
            if (bySamples && given.at(samples).kind != Kind::none &&
                samplesOf(given.at(ms).real, rate, halfUp, ms) != given.at(samples).integer)
                contradiction(std::string(samples) + " (" + show(given.at(samples)) + ") and " + ms + " (" +
                              show(given.at(ms)) + ") give different lengths.");
            s[ms] = given.at(ms);
            s[samples] = none();
        } else if (bySamples || byMs) {
            // Reached when the length is given in samples, or when the milliseconds are given as
            // None. In both cases the profile's milliseconds must go, or resolve() would prefer
            // them. If no count in samples remains, resolve() falls back to n_fft for the window
            // and to a quarter of the window for the hop.
            s[ms] = none();
        }
    }
    resolve(*plan);
    this->plan = plan;
    worker = std::make_unique<Worker>();
    // Needs the finished plan: framing, transform size, window and preparation are all set by
    // resolve().
    worker->spectra = std::make_unique<FrameSpectra>(plan->framing, static_cast<int>(plan->nFft), plan->window, plan->prep);
}

// Defined here, where Worker is a complete type, because the unique_ptr that owns it needs that
// for deletion.
Frontend::~Frontend() = default;

const std::string &Frontend::profile() const { return plan->profile; }
const Fields &Frontend::overrides() const { return plan->given; }
Fields Frontend::fields() const { return plan->resolved; }

std::size_t Frontend::width(Output output) const {
    if (output != Output::mfcc) return static_cast<std::size_t>(plan->nMels);
    if (plan->nMfcc == 0)
        throw std::invalid_argument("mfcc needs n_mfcc, which is None here (the whisper profile has no cepstra); give n_mfcc to compute them.");
    return static_cast<std::size_t>(plan->nMfcc);
}

// Turns a count of zero into an exception, so callers may rely on at least one frame.
static std::size_t countFrames(const Frontend::Plan &p, std::size_t n) {
    const long long count = p.framing.frames(static_cast<long long>(n));
    if (count < 1)
        throw std::invalid_argument("The signal has " + std::to_string(n) + " samples, fewer than one frame (" +
                                    std::to_string(p.framing.span) + " samples).");
    return static_cast<std::size_t>(count);
}

std::size_t Frontend::frameCount(std::size_t n) const { return countFrames(*plan, n); }

// Reads rows signals of n samples laid one after another and writes rows * frames * width floats
// to out, which the caller must have sized. An unavailable output or a signal that is too short
// throws before anything is written.
void Frontend::compute(Output output, const float *x, std::size_t rows, std::size_t n, float *out) {
    const std::size_t k = width(output), count = frameCount(n);
    const Plan &p = *plan;
    const bool deferred = p.hasTopDb && output != Output::powerMel;
    const std::size_t nMels = static_cast<std::size_t>(p.nMels);
    // Log features before the whole-signal floor: in the output for log_mel,
    // in a buffer for cepstra.
    std::vector<float> logs(deferred && output == Output::mfcc ? rows * count * nMels : 0);
    // Left empty unless a deferred mfcc output needs it; rowEnergies() below then passes null.
    std::vector<float> energies(deferred && output == Output::mfcc && p.useEnergy ? rows * count : 0);
    float *target = deferred && output == Output::mfcc ? logs.data() : out;
    const std::size_t targetWidth = deferred ? nMels : k;
    const std::size_t stride = 2 * (static_cast<std::size_t>(p.nFft) / 2 + 1);
    // A block holds about 32768 floats of spectra: with n_fft 400 a spectrum takes 402 floats and
    // a block 81 frames, with 2048 it is 2050 floats and 15 frames. A very large transform still
    // gets one frame.
    const std::size_t block = std::max<std::size_t>(1, (std::size_t(1) << 15) / stride);
    // Rounded up, so 3001 frames in blocks of 81 make 38 units, the last one short.
    const std::size_t perRow = (count + block - 1) / block;
    // The worker and its buffers belong to the front-end, so concurrent calls on one object take
    // turns.
    std::lock_guard<std::mutex> lock(mutex);
    auto rowEnergies = [&](std::size_t r) { return energies.empty() ? nullptr : energies.data() + r * count; };
    auto computeBlock = [&](Worker &w, std::size_t r, std::size_t t0) {
        const std::size_t m = std::min(block, count - t0);
        float *e = rowEnergies(r);
        w.frames(p, output, x + r * n, 0, static_cast<long long>(n), static_cast<long long>(t0), m,
                 target + (r * count + t0) * targetWidth, deferred, e ? e + t0 : nullptr);
    };
    auto finishRow = [&](Worker &w, std::size_t r) {
        w.finish(p, output, target + r * count * nMels, count, rowEnergies(r), out + r * count * k);
    };
    if (deferred && rows > 1) {
        // The whole-signal floor needs a row's frames complete: rows are the
        // units, each finished by the thread that computed it.
        batch::forEachRow<Worker>(*worker, rows, count * static_cast<std::size_t>(p.hop), [&](Worker &w, std::size_t r) {
            for (std::size_t t0 = 0; t0 < count; t0 += block) computeBlock(w, r, t0);
            finishRow(w, r);
        });
        return;
    }
    // Units number the blocks of all rows in one sequence. With 38 blocks to a row, unit 40 is row
    // 1, block 2, starting at frame 162. Blocks write to separate parts of the output, so their
    // order does not matter.
    batch::forEachRow<Worker>(*worker, rows * perRow, block * static_cast<std::size_t>(p.hop) + stride,
                              [&](Worker &w, std::size_t unit) { computeBlock(w, unit / perRow, (unit % perRow) * block); });
    // At most one row is left to finish here, since several deferred rows returned above. It must
    // wait until all of its blocks are done.
    for (std::size_t r = 0; deferred && r < rows; ++r) finishRow(*worker, r);
}

std::unique_ptr<FrontendStream> Frontend::stream(Output output) const {
    // Called only for its exception, so that an mfcc stream without n_mfcc fails here rather than
    // at the first samples.
    width(output);
    if (plan->hasTopDb && output != Output::powerMel)
        throw std::invalid_argument(
            "top_db floors every log feature at the whole signal's maximum minus top_db, which a stream cannot know "
            "before the signal ends; give top_db=None for a stream (and apply the floor to the concatenated frames "
            "afterwards if needed), or use power_mel.");
    return std::make_unique<FrontendStream>(plan, output);
}

// The stream shares the plan but builds its own worker, so it does not contend with the front-end
// or with other streams.
FrontendStream::FrontendStream(std::shared_ptr<const Frontend::Plan> p, Frontend::Output o)
    : plan(std::move(p)), output(o), worker(std::make_unique<Frontend::Worker>()) {
    worker->spectra = std::make_unique<FrameSpectra>(plan->framing, static_cast<int>(plan->nFft), plan->window, plan->prep);
}

FrontendStream::~FrontendStream() = default;

std::size_t FrontendStream::width() const {
    return output == Frontend::Output::mfcc ? static_cast<std::size_t>(plan->nMfcc) : static_cast<std::size_t>(plan->nMels);
}

// No leading axes means a single signal, so the product starts at 1; an axis of length 0 gives no
// rows.
std::size_t FrontendStream::rows() const {
    std::size_t r = 1;
    for (std::size_t a : axes) r *= a;
    return r;
}

// Written as a Python tuple, with the trailing comma for one axis: (), (3,) and (2, 3).
static std::string shapeText(const std::vector<std::size_t> &axes) {
    std::string s = "(";
    for (std::size_t i = 0; i < axes.size(); ++i) s += std::to_string(axes[i]) + (axes.size() == 1 ? "," : i + 1 < axes.size() ? ", " : "");
    return s + ")";
}

// Computes the frames from next up to end for every held signal and advances next. The samples
// must already be in held, whose first entry is signal index base. Nothing is deferred, because
// stream() refuses top_db for log features.
void FrontendStream::emit(long long end, long long n, float *out) {
    const std::size_t count = static_cast<std::size_t>(end - next), k = width();
    if (count > 0)
        for (std::size_t r = 0; r < held.size(); ++r)
            worker->frames(*plan, output, held[r].data(), base, n, next, count, out + r * count * k, false, nullptr);
    next = end;
}

// The first call fixes the leading axes, and later calls must repeat them. It returns the number
// of new frames, which may be 0 when the samples do not yet complete one; the sink is called in
// that case too.
std::size_t FrontendStream::accept(const std::vector<std::size_t> &leading, const float *x, std::size_t n,
                                   const Sink &out) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!fixed) {
        axes = leading;
        held.assign(rows(), {});
        fixed = true;
    } else if (leading != axes) {
        throw std::invalid_argument("accept: the samples' leading axes " + shapeText(leading) +
                                    " differ from this stream's " + shapeText(axes) + ".");
    }
    const long long ready = plan->framing.ready(received + static_cast<long long>(n));
    const std::size_t frames = static_cast<std::size_t>(ready - next);
    // The sink is asked for room before any samples are stored, so if it throws, the held samples
    // and counters are unchanged.
    float *dst = out(frames);
    for (std::size_t r = 0; r < held.size(); ++r) held[r].insert(held[r].end(), x + r * n, x + r * n + n);
    received += static_cast<long long>(n);
    // The length -1 says that the end is unknown; ready() has limited the frames to those that do
    // not depend on it.
    emit(ready, -1, dst);
    // Keep what later frames can read: from a span (and the sample a
    // whole-signal pre-emphasis reads) before the next frame's start; the
    // right edge's mirror images stay within it.  The samples before that
    // are dropped once they are as many as those kept, so that a sample
    // moves about once rather than at every call (memory stays within twice
    // what the frames need).
    const Framing &f = plan->framing;
    const long long keep = std::max<long long>(0, f.start(next) - f.span - 1);
    // For uncentred frames with span 400 and hop 160, 1900 samples give 10 frames. Frame 10 starts
    // at 1600, so keep is 1199: dropping 1199 samples outweighs the 701 that stay, and they are
    // erased.
    if (keep > base && keep - base >= received - keep) {
        for (std::vector<float> &h : held) h.erase(h.begin(), h.begin() + (keep - base));
        // Must move together with the erase, since emit() passes base as the index of the first
        // held sample.
        base = keep;
    }
    return frames;
}

// Gives the frames that had to wait for the signal's end, then leaves the stream ready for a new
// signal. The axes are handed out through leading, because reset() forgets them.
std::size_t FrontendStream::finish(std::vector<std::size_t> &leading, const Sink &out) {
    std::lock_guard<std::mutex> lock(mutex);
    // Without any samples the stream counts as one empty signal, which has no frame and so ends in
    // the exception below.
    if (!fixed) {
        axes.clear();
        held.assign(1, {});
        fixed = true;
    }
    const long long count = plan->framing.frames(received);
    if (count < 1) {
        // Copied because reset() clears the counter; resetting before the throw leaves the stream
        // usable for the next signal.
        const long long n = received;
        reset();
        throw std::invalid_argument("The signal has " + std::to_string(n) + " samples, fewer than one frame (" +
                                    std::to_string(plan->framing.span) + " samples).");
    }
    leading = axes;
    const std::size_t frames = static_cast<std::size_t>(count - next);
    float *dst = out(frames);
    // The true length is now known, so the frames that reach past the end can be padded or
    // mirrored.
    emit(count, received, dst);
    reset();
    return frames;
}

// Takes no lock itself; finish() calls it with the mutex held. The worker stays, so its buffers
// serve the next signal, which may have other axes.
void FrontendStream::reset() {
    axes.clear();
    fixed = false;
    held.clear();
    base = received = next = 0;
}

}  // namespace varelo::dsp
