/*
 * matrix.c - products, element-wise and broadcast arithmetic, reductions and
 * statistics along an axis, and norms of row-major float matrices.
 *
 * A matrix is a flat float array of M rows and N columns; element (r, c) is
 * at r * N + c.  Axis 0 works down the columns (one result per column), axis
 * 1 along the rows (one result per row).  Index arithmetic is done in size_t
 * so that M * N never overflows an int.
 */
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "aux_internal.h"
#include "varelo_aux.h"

/* Width of the blocks of accumulators kept on the stack by the column-wise
 * loops: a block of a row is read contiguously and every accumulator still
 * adds its own terms in row order. */
enum { ACC_BLOCK = 256, GATHER_BLOCK = 16 };

/* cond ? a : b, chosen on the bit patterns.  Both values are always formed,
 * so a loop of such selections has no branches left and can be vectorised
 * (a plain conditional keeps a division or comparison under its branch). */
static inline float select_f(int cond, float a, float b) {
    uint32_t ab, bb;
    memcpy(&ab, &a, sizeof ab);
    memcpy(&bb, &b, sizeof bb);
    const uint32_t mask = 0u - (uint32_t)(cond != 0);
    const uint32_t rb = (ab & mask) | (bb & ~mask);
    float r;
    memcpy(&r, &rb, sizeof r);
    return r;
}

/* ---- products ------------------------------------------------------------ */

/* out (rows x cols) with out(i, j) = sum over k of a(i, k) * b(k, j): each
 * product is formed in float, widened to double and added in increasing k,
 * and the total is rounded to float once.  a(i, k) = A[i * ars + k * acs];
 * b(k, j) = B[k * ldb + j].  The accumulators of a block of columns advance
 * together, so the inner loop runs along a row of B. */
static void product_kernel(const float *A, size_t ars, size_t acs, const float *B, size_t ldb,
                           int rows, int inner, int cols, float *out) {
    double acc[ACC_BLOCK];
    for (int i = 0; i < rows; i++) {
        float *o = out + AT(i, cols, 0);
        for (int j0 = 0; j0 < cols; j0 += ACC_BLOCK) {
            const int nb = cols - j0 < ACC_BLOCK ? cols - j0 : ACC_BLOCK;
            for (int j = 0; j < nb; j++) acc[j] = 0.0;
            for (int k = 0; k < inner; k++) {
                const float aik = A[(size_t)i * ars + (size_t)k * acs];
                const float *b = B + (size_t)k * ldb + (size_t)j0;
                for (int j = 0; j < nb; j++) acc[j] += (double)(aik * b[j]);
            }
            for (int j = 0; j < nb; j++) o[j0 + j] = (float)acc[j];
        }
    }
}

/* op(A) x op(B) into out (rows x cols).  A is stored with lda columns and B
 * with ldb columns; transA / transB select the transposed operand.  An inner
 * dimension of 0 or below gives zeros. */
static void product(const float *A, int lda, int transA, float *B, int ldb, int transB,
                    int rows, int inner, int cols, float *out) {
    if (rows <= 0 || cols <= 0) return;
    if (inner <= 0) {
        memset(out, 0, AT(rows, cols, 0) * sizeof(float));
        return;
    }
    const size_t ars = transA ? 1 : (size_t)lda;
    const size_t acs = transA ? (size_t)lda : 1;
    if (!transB) {
        product_kernel(A, ars, acs, B, (size_t)ldb, rows, inner, cols, out);
        return;
    }
    /* B is stored cols x inner: transpose it once so that the kernel reads
     * rows.  The sums are the same, term by term and in the same order. */
    float *bt = (float *)malloc(AT(inner, cols, 0) * sizeof(float));
    if (bt) {
        __mtrans(B, cols, inner, bt);
        product_kernel(A, ars, acs, bt, (size_t)cols, rows, inner, cols, out);
        free(bt);
        return;
    }
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            double acc = 0.0;
            for (int k = 0; k < inner; k++)
                acc += (double)(A[(size_t)i * ars + (size_t)k * acs] * B[AT(j, ldb, k)]);
            out[AT(i, cols, j)] = (float)acc;
        }
}

void __mdot(float *A, float *B, int aRows, int aCols, int bRows, int bCols, float *out) {
    if (!out || aCols != bRows) return;
    product(A, aCols, 0, B, bCols, 0, aRows, aCols, bCols, out);
}

void __mdot1(float *A, float *B, int aRows, int aCols, int bRows, int bCols, float *out) {
    if (!out || aCols != bCols) return;
    product(A, aCols, 0, B, bCols, 1, aRows, aCols, bRows, out);
}

int __mdot2(float *A, float *B, int aRows, int aCols, int bRows, int bCols, int *kind, float *out) {
    const int k = kind ? *kind : 0;
    if (!out) return -1;
    switch (k) {
    case 0: /* A x B */
        if (aCols != bRows) return -1;
        product(A, aCols, 0, B, bCols, 0, aRows, aCols, bCols, out);
        break;
    case 1: /* A x B^T */
        if (aCols != bCols) return -1;
        product(A, aCols, 0, B, bCols, 1, aRows, aCols, bRows, out);
        break;
    case 2: /* A^T x B */
        if (aRows != bRows) return -1;
        product(A, aCols, 1, B, bCols, 0, aCols, aRows, bCols, out);
        break;
    default: /* A^T x B^T */
        if (aRows != bCols) return -1;
        product(A, aCols, 1, B, bCols, 1, aCols, aRows, bRows, out);
        break;
    }
    return 0;
}

/* ---- element-wise and broadcast arithmetic ------------------------------- */

void __msub(float *A, float *B, int M, int N, float *out) {
    if (!out) return;
    const size_t n = elem_count(M, N);
    for (size_t i = 0; i < n; i++) out[i] = A[i] - B[i];
}

void __mmul_value(float *A, int M, int N, float *out, float v) {
    if (!out) out = A;
    const size_t n = elem_count(M, N);
    for (size_t i = 0; i < n; i++) out[i] = A[i] * v;
}

/* Broadcast of a vector over the matrix: w = v[c] with a non-zero perColumn
 * flag, else w = v[r].  byRow picks the walk (row by row or column by
 * column); the results do not depend on it.  EXPR combines x = A(r, c) with w. */
#define VARELO_BROADCAST(name, EXPR)                                                   \
    void name(float *A, float *v, int perColumn, int M, int N, int byRow, float *out) { \
        if (M <= 0 || N <= 0) return;                                                  \
        if (!out) out = A;                                                             \
        if (byRow) {                                                                   \
            for (int r = 0; r < M; r++) {                                              \
                const float *a = A + AT(r, N, 0);                                      \
                float *o = out + AT(r, N, 0);                                          \
                if (perColumn) {                                                       \
                    for (int c = 0; c < N; c++) {                                      \
                        const float x = a[c], w = v[c];                                \
                        o[c] = (EXPR);                                                 \
                    }                                                                  \
                } else {                                                               \
                    const float w = v[r];                                              \
                    for (int c = 0; c < N; c++) {                                      \
                        const float x = a[c];                                          \
                        o[c] = (EXPR);                                                 \
                    }                                                                  \
                }                                                                      \
            }                                                                          \
        } else {                                                                       \
            for (int c = 0; c < N; c++)                                                \
                for (int r = 0; r < M; r++) {                                          \
                    const float x = A[AT(r, N, c)];                                    \
                    const float w = perColumn ? v[c] : v[r];                           \
                    out[AT(r, N, c)] = (EXPR);                                         \
                }                                                                      \
        }                                                                              \
    }

VARELO_BROADCAST(__madd_vector, x + w)
VARELO_BROADCAST(__msub_vector, x - w)
VARELO_BROADCAST(__mmul_vector, x * w)
/* An element that is exactly zero stays as it is (no 0/0). */
VARELO_BROADCAST(__mdiv_vector, select_f(x == 0.0f, x, x / w))

#undef VARELO_BROADCAST

/* ---- sums and means ------------------------------------------------------ */

/* Column sums: double accumulators, rows added in order, one rounding each.
 * M <= 0 gives zeros. */
static void column_sums(const float *A, int M, int N, float *out) {
    double acc[ACC_BLOCK];
    for (int c0 = 0; c0 < N; c0 += ACC_BLOCK) {
        const int nb = N - c0 < ACC_BLOCK ? N - c0 : ACC_BLOCK;
        for (int j = 0; j < nb; j++) acc[j] = 0.0;
        for (int r = 0; r < M; r++) {
            const float *a = A + AT(r, N, c0);
            for (int j = 0; j < nb; j++) acc[j] += (double)a[j];
        }
        for (int j = 0; j < nb; j++) out[c0 + j] = (float)acc[j];
    }
}

void __msum(float *A, int M, int N, int axis, float *out) {
    if (!out) return;
    if (axis == 0) {
        if (N > 0) column_sums(A, M, N, out);
    } else if (axis == 1) {
        const int n = N > 0 ? N : 0; /* rows without columns sum to 0 */
        for (int r = 0; r < M; r++) {
            const float *a = A + AT(r, n, 0);
            double acc = 0.0;
            for (int c = 0; c < n; c++) acc += (double)a[c];
            out[r] = (float)acc;
        }
    } else {
        /* The whole matrix goes to the vector sum, whose length is an int. */
        const size_t n = elem_count(M, N);
        if (n > INT_MAX) return;
        out[0] = __vsum(A, (int)n);
    }
}

void __mmean(float *A, int M, int N, int axis, float *out) {
    if (!out) return;
    /* A negative length counts as empty: its sums of 0 give 0/0. */
    if (axis == 0) {
        __msum(A, M, N, axis, out);
        __vdiv_value(out, N, NULL, (float)(M > 0 ? M : 0));
    } else if (axis == 1) {
        __msum(A, M, N, axis, out);
        __vdiv_value(out, M, NULL, (float)(N > 0 ? N : 0));
    } else {
        const size_t n = elem_count(M, N);
        if (n > INT_MAX) return;
        __msum(A, M, N, axis, out);
        out[0] = out[0] / (float)n; /* an empty matrix gives 0/0 */
    }
}

/* ---- extremes ------------------------------------------------------------ */

/* Extremes along an axis.  The running extreme starts at the first element of
 * its row or column and is replaced only by a strictly greater (max) or
 * strictly smaller (min) element, so ties keep the first position and a NaN
 * never replaces it.  An empty row or column gets index -1 and its value is
 * left alone, as the vector functions do for an empty vector. */
static void extremes(float *A, int M, int N, int axis, float *out, int *index, int isMax) {
    if (!out) return;
    if (axis == 0) {
        if (N <= 0) return;
        if (M <= 0) {
            if (index)
                for (int c = 0; c < N; c++) index[c] = -1;
            return;
        }
        for (int c = 0; c < N; c++) out[c] = A[c];
        if (index)
            for (int c = 0; c < N; c++) index[c] = 0;
        for (int r = 1; r < M; r++) {
            const float *a = A + AT(r, N, 0);
            if (index) {
                for (int c = 0; c < N; c++) {
                    const float x = a[c], cur = out[c];
                    const int take = isMax ? (x > cur) : (x < cur);
                    out[c] = select_f(take, x, cur);
                    index[c] = take ? r : index[c];
                }
            } else if (isMax) {
                for (int c = 0; c < N; c++) out[c] = a[c] > out[c] ? a[c] : out[c];
            } else {
                for (int c = 0; c < N; c++) out[c] = a[c] < out[c] ? a[c] : out[c];
            }
        }
    } else if (axis == 1) {
        for (int r = 0; r < M; r++) {
            if (N <= 0) {
                if (index) index[r] = -1;
                continue;
            }
            float *a = A + AT(r, N, 0);
            const int at = isMax ? __vmax(a, N, &out[r]) : __vmin(a, N, &out[r]);
            if (index) index[r] = at;
        }
    } else {
        const size_t n = elem_count(M, N);
        if (n > INT_MAX) return; /* the flat index is an int */
        const int at = isMax ? __vmax(A, (int)n, out) : __vmin(A, (int)n, out);
        if (index) index[0] = at;
    }
}

void __mmax(float *A, int M, int N, int axis, float *out, int *index) {
    extremes(A, M, N, axis, out, index, 1);
}

void __mmin(float *A, int M, int N, int axis, float *out, int *index) {
    extremes(A, M, N, axis, out, index, 0);
}

/* ---- statistics of gathered rows and columns ----------------------------- */

typedef float (*line_stat)(float *a, float *b, int n, int flag);

static float stat_var(float *a, float *b, int n, int flag) { return __vvar(a, n, flag); }
static float stat_std(float *a, float *b, int n, int flag) { return __vstd(a, n, flag); }
static float stat_cov(float *a, float *b, int n, int flag) { return __vcov(a, b, n, flag); }
static float stat_corrcoef(float *a, float *b, int n, int flag) { return __vcorrcoef(a, b, n); }
static float stat_zcr(float *a, float *b, int n, int flag) { return __vzcr(a, n); }
static float stat_rms(float *a, float *b, int n, int flag) { return __vrms(a, n); }
static float stat_energy(float *a, float *b, int n, int flag) { return __venergy(a, n); }
static float stat_median(float *a, float *b, int n, int flag) { return __vmedian(a, n); }

/* Copies columns c0 ... c0+nb-1 of A (M rows) into dst, one column after the
 * other (column j at dst + j * M). */
static void gather_columns(const float *A, int M, int N, int c0, int nb, float *dst) {
    for (int r = 0; r < M; r++) {
        const float *a = A + AT(r, N, c0);
        for (int j = 0; j < nb; j++) dst[AT(j, M, r)] = a[j];
    }
}

/* Applies f to every row (axis 1, read in place) or every column (axis 0,
 * copied out in blocks of columns) of A, and of B alongside when B is given.
 * Other axis values do nothing.  Lengths of 0 or below reach f as 0. */
static void stat_lines(float *A, float *B, int M, int N, int axis, int flag, float *out, line_stat f) {
    if (!out || (unsigned)axis > 1u) return;
    if (axis == 1) {
        const int n = N > 0 ? N : 0;
        for (int r = 0; r < M; r++) {
            const size_t at = AT(r, n, 0);
            out[r] = f(A + at, B ? B + at : NULL, n, flag);
        }
        return;
    }
    if (N <= 0) return;
    const int m = M > 0 ? M : 0;
    const int block = N < GATHER_BLOCK ? N : GATHER_BLOCK;
    const size_t size = AT(block, m > 0 ? m : 1, 0);
    float *colsA = (float *)malloc(size * sizeof(float));
    float *colsB = B ? (float *)malloc(size * sizeof(float)) : NULL;
    if (colsA && (!B || colsB)) {
        for (int c0 = 0; c0 < N; c0 += block) {
            const int nb = N - c0 < block ? N - c0 : block;
            gather_columns(A, m, N, c0, nb, colsA);
            if (B) gather_columns(B, m, N, c0, nb, colsB);
            for (int j = 0; j < nb; j++)
                out[c0 + j] = f(colsA + AT(j, m, 0), B ? colsB + AT(j, m, 0) : NULL, m, flag);
        }
    }
    free(colsA);
    free(colsB);
}

void __mvar(float *A, int M, int N, int axis, int isPopulation, float *out) {
    stat_lines(A, NULL, M, N, axis, isPopulation, out, stat_var);
}

void __mstd(float *A, int M, int N, int axis, int isPopulation, float *out) {
    stat_lines(A, NULL, M, N, axis, isPopulation, out, stat_std);
}

void __mcov(float *A, float *B, int M, int N, int axis, int isPopulation, float *out) {
    stat_lines(A, B, M, N, axis, isPopulation, out, stat_cov);
}

void __mcorrcoef(float *A, float *B, int M, int N, int axis, float *out) {
    stat_lines(A, B, M, N, axis, 0, out, stat_corrcoef);
}

void __mzcr(float *A, int M, int N, int axis, float *out) {
    stat_lines(A, NULL, M, N, axis, 0, out, stat_zcr);
}

void __mrms(float *A, int M, int N, int axis, float *out) {
    stat_lines(A, NULL, M, N, axis, 0, out, stat_rms);
}

void __menergy(float *A, int M, int N, int axis, float *out) {
    stat_lines(A, NULL, M, N, axis, 0, out, stat_energy);
}

void __mmedian(float *A, int M, int N, int axis, float *out) {
    stat_lines(A, NULL, M, N, axis, 0, out, stat_median);
}

/* ---- norms --------------------------------------------------------------- */

/* Norm of every column (N results, each over M elements).  All columns
 * advance together down the rows, so each norm accumulates its own column in
 * row order.  type 0: p-norm (p = 1 and p = 2 exact special cases); type 1:
 * largest magnitude; other types: smallest magnitude.  An empty column has
 * norm 0 for types other than 0. */
static void column_norms(const float *A, int M, int N, int type, float p, float *norms) {
    if (type == 0) {
        for (int c = 0; c < N; c++) norms[c] = 0.0f;
        for (int r = 0; r < M; r++) {
            const float *a = A + AT(r, N, 0);
            if (p == 1.0f)
                for (int c = 0; c < N; c++) norms[c] += fabsf(a[c]);
            else if (p == 2.0f)
                for (int c = 0; c < N; c++) norms[c] += a[c] * a[c];
            else
                for (int c = 0; c < N; c++) norms[c] += powf(fabsf(a[c]), p);
        }
        if (p == 2.0f) {
            for (int c = 0; c < N; c++) norms[c] = sqrtf(norms[c]);
        } else if (p != 1.0f) {
            const float inv = 1.0f / p;
            for (int c = 0; c < N; c++) norms[c] = powf(norms[c], inv);
        }
        return;
    }
    if (M <= 0) {
        for (int c = 0; c < N; c++) norms[c] = 0.0f;
        return;
    }
    for (int c = 0; c < N; c++) norms[c] = fabsf(A[c]);
    for (int r = 1; r < M; r++) {
        const float *a = A + AT(r, N, 0);
        if (type == 1)
            for (int c = 0; c < N; c++) {
                const float x = fabsf(a[c]);
                norms[c] = x > norms[c] ? x : norms[c];
            }
        else
            for (int c = 0; c < N; c++) {
                const float x = fabsf(a[c]);
                norms[c] = x < norms[c] ? x : norms[c];
            }
    }
}

/* Norm of one row of n elements, by the rules of column_norms. */
static float row_norm(const float *a, int n, int type, float p) {
    if (type == 0) {
        float acc = 0.0f;
        if (p == 1.0f) {
            for (int c = 0; c < n; c++) acc += fabsf(a[c]);
            return acc;
        }
        if (p == 2.0f) {
            for (int c = 0; c < n; c++) acc += a[c] * a[c];
            return sqrtf(acc);
        }
        for (int c = 0; c < n; c++) acc += powf(fabsf(a[c]), p);
        return powf(acc, 1.0f / p);
    }
    float best = 0.0f; /* an empty row keeps 0 */
    if (type == 1) __vmaxabs((float *)a, n, &best);
    else __vminabs((float *)a, n, &best);
    return best;
}

/* Column norms (axis 0) or row norms (any other axis) into norms. */
static void line_norms(const float *A, int M, int N, int axis, int type, float p, float *norms) {
    if (axis == 0) {
        column_norms(A, M, N, type, p, norms);
    } else {
        const int n = N > 0 ? N : 0;
        for (int r = 0; r < M; r++) norms[r] = row_norm(A + AT(r, n, 0), n, type, p);
    }
}

void __mnorm(float *A, int M, int N, int axis, int type, float *out, float p) {
    if (!out) return;
    if (axis == 0 ? N <= 0 : M <= 0) return;
    line_norms(A, M, N, axis, type, p, out);
}

void __mnormalize(float *A, int M, int N, int axis, int type, float *out, float p) {
    if (M <= 0 || N <= 0) return;
    if (!out) out = A;
    float *norms = (float *)malloc((size_t)(axis == 0 ? N : M) * sizeof(float));
    if (!norms) return;
    line_norms(A, M, N, axis, type, p, norms);
    for (int r = 0; r < M; r++) {
        const float *a = A + AT(r, N, 0);
        float *o = out + AT(r, N, 0);
        if (axis == 0) {
            /* a column whose norm is exactly 0 keeps what out held */
            for (int c = 0; c < N; c++) o[c] = select_f(norms[c] != 0.0f, a[c] / norms[c], o[c]);
        } else if (norms[r] != 0.0f) {
            const float norm = norms[r];
            for (int c = 0; c < N; c++) o[c] = a[c] / norm;
        }
    }
    free(norms);
}
