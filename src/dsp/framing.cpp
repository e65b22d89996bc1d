// framing.cpp - frame counts, frame starts and edge samples.
#include "framing.h"

namespace varelo::dsp {

static long long floorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

long long Framing::frames(long long n) const {
    if (n < span) return 0;
    switch (rule) {
    case Rule::centered: {
        const long long count = 1 + floorDiv(n + 2 * pad - span, hop);
        return dropLast ? count - 1 : count;
    }
    case Rule::valid: return 1 + (n - span) / hop;
    case Rule::midpoint: return (n + hop / 2) / hop;
    case Rule::padEnd: return n == span ? 1 : 1 + (n - span + hop - 1) / hop;
    }
    return 0;
}

long long Framing::start(long long t) const {
    switch (rule) {
    case Rule::centered: return t * hop - pad;
    case Rule::midpoint: return t * hop + hop / 2 - span / 2;
    default: return t * hop;
    }
}

long long Framing::source(long long s, long long n) const {
    if (s >= 0 && s < n) return s;
    switch (edge) {
    case Edge::zeros: return -1;
    case Edge::reflect: {
        if (n == 1) return 0;
        const long long period = 2 * (n - 1);
        long long m = s % period;
        if (m < 0) m += period;
        return m < n ? m : period - m;
    }
    case Edge::symmetric: {
        const long long period = 2 * n;
        long long m = s % period;
        if (m < 0) m += period;
        return m < n ? m : period - 1 - m;
    }
    }
    return -1;
}

long long Framing::ready(long long received) const {
    const long long counted = frames(received);
    // Frames whose span ends at or before `received`: start(t) + span <= received.
    const long long room = received - span - start(0);
    const long long fit = room < 0 ? 0 : room / hop + 1;
    // The mirror images of the samples before the signal (frames starting
    // before 0) lie inside such a span: their indices are below -start(t) <= span.
    return counted < fit ? counted : fit;
}

void Framing::gather(const float *x, long long base, long long n, long long t, float preemph, float *dst) const {
    const long long first = start(t);
    // Frame samples [lo, hi) lie inside the signal and are read in one pass;
    // those before and after go through the edge rule.
    const long long lo = first < 0 ? (-first < span ? -first : span) : 0;
    long long hi = span;
    if (n >= 0 && first + hi > n) hi = n - first > lo ? n - first : lo;
    auto edge = [&](long long j) {
        const long long s = first + j;
        // Unknown length (a stream): the frame reads only samples before
        // `received`, so the only indices outside the signal are mirrored
        // ones before it, which a span of at most `received` holds.
        const long long k = n < 0 ? source(s, 1LL << 40) : source(s, n);
        if (k < 0) dst[j] = 0.0f;
        else if (preemph != 0.0f && k > 0) dst[j] = x[k - base] - preemph * x[k - 1 - base];
        else dst[j] = x[k - base];
    };
    for (long long j = 0; j < lo; ++j) edge(j);
    const float *src = x + (first + lo - base);
    float *out = dst + lo;
    const long long count = hi - lo;
    if (preemph == 0.0f) {
        for (long long i = 0; i < count; ++i) out[i] = src[i];
    } else {
        long long i = 0;
        if (first + lo == 0 && count > 0) out[i++] = src[0];  // y[0] = x[0]
        for (; i < count; ++i) out[i] = src[i] - preemph * src[i - 1];
    }
    for (long long j = hi; j < span; ++j) edge(j);
}

}  // namespace varelo::dsp
