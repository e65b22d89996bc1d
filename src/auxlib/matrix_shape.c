/*
 * matrix_shape.c - selection by index lists, reshaping (transpose, tiling,
 * concatenation, cutting), repeated and lagged differences, phase
 * unwrapping, running filters and the debug printer of row-major float
 * matrices.
 *
 * Element (r, c) of an M x N matrix is at r * N + c.  Axis 0 works on every
 * column, a non-zero axis on every row, except where a function says
 * otherwise.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aux_internal.h"
#include "varelo_aux.h"

/* ---- selection ----------------------------------------------------------- */

/* A selector resolved against an M x N matrix: rows x cols selected
 * positions.  A count > 0 lists indexes, 0 takes every row or column in
 * order, < 0 every one in reverse order. */
typedef struct {
    int rows, cols;
    int rowNum, colNum;
    int M, N;
    const int *rowIdx, *colIdx;
} Selection;

static int sel_row(const Selection *s, int k) {
    return s->rowNum > 0 ? s->rowIdx[k] : (s->rowNum == 0 ? k : s->M - 1 - k);
}

static int sel_col(const Selection *s, int j) {
    return s->colNum > 0 ? s->colIdx[j] : (s->colNum == 0 ? j : s->N - 1 - j);
}

/* Resolves sel; returns 0 when it is usable.  A null selector, listed indexes
 * without an index array, or a listed index outside the matrix make the
 * selection unusable, and the callers then leave everything untouched. */
static int resolve(const MatrixSelector *sel, int M, int N, Selection *s) {
    if (!sel) return -1;
    s->M = M;
    s->N = N;
    s->rowNum = sel->rowNum;
    s->colNum = sel->colNum;
    s->rows = sel->rowNum > 0 ? sel->rowNum : (M > 0 ? M : 0);
    s->cols = sel->colNum > 0 ? sel->colNum : (N > 0 ? N : 0);
    if (s->rows == 0 || s->cols == 0) s->rows = s->cols = 0; /* empty selection */
    const int listedRows = sel->rowNum > 0 ? sel->rowNum : 0;
    const int listedCols = sel->colNum > 0 ? sel->colNum : 0;
    if ((listedRows || listedCols) && !sel->indexArr) return -1;
    s->rowIdx = sel->indexArr;
    s->colIdx = sel->indexArr ? sel->indexArr + listedRows : NULL;
    for (int k = 0; k < listedRows; k++)
        if (s->rowIdx[k] < 0 || s->rowIdx[k] >= M) return -1;
    for (int j = 0; j < listedCols; j++)
        if (s->colIdx[j] < 0 || s->colIdx[j] >= N) return -1;
    return 0;
}

float *__mget(float *A, int M, int N, MatrixSelector *sel) {
    Selection s;
    if (resolve(sel, M, N, &s) != 0) return NULL;
    const size_t total = AT(s.rows, s.cols, 0);
    /* an empty selection still returns an array the caller can free */
    float *out = (float *)calloc(total > 0 ? total : 1, sizeof(float));
    if (!out) return NULL;
    for (int k = 0; k < s.rows; k++) {
        const float *a = A + AT(sel_row(&s, k), N, 0);
        float *o = out + AT(k, s.cols, 0);
        if (s.colNum == 0)
            memcpy(o, a, (size_t)s.cols * sizeof(float));
        else
            for (int j = 0; j < s.cols; j++) o[j] = a[sel_col(&s, j)];
    }
    return out;
}

void __mset(float *A, int M, int N, MatrixSelector *sel, float *values) {
    Selection s;
    if (!values || resolve(sel, M, N, &s) != 0) return;
    for (int k = 0; k < s.rows; k++) {
        float *a = A + AT(sel_row(&s, k), N, 0);
        const float *v = values + AT(k, s.cols, 0);
        for (int j = 0; j < s.cols; j++) a[sel_col(&s, j)] = v[j];
    }
}

void __mset_value(float *A, int M, int N, MatrixSelector *sel, float v) {
    Selection s;
    if (resolve(sel, M, N, &s) != 0) return;
    for (int k = 0; k < s.rows; k++) {
        float *a = A + AT(sel_row(&s, k), N, 0);
        for (int j = 0; j < s.cols; j++) a[sel_col(&s, j)] = v;
    }
}

void __mset_vector(float *A, int M, int N, MatrixSelector *sel, int axis, float *v) {
    Selection s;
    if (!v || resolve(sel, M, N, &s) != 0) return;
    for (int k = 0; k < s.rows; k++) {
        float *a = A + AT(sel_row(&s, k), N, 0);
        for (int j = 0; j < s.cols; j++) a[sel_col(&s, j)] = axis != 0 ? v[k] : v[j];
    }
}

/* ---- reshaping ----------------------------------------------------------- */

void __mtrans(float *A, int M, int N, float *out) {
    enum { TILE = 32 };
    if (!out || out == A || M <= 0 || N <= 0) return;
    /* square tiles keep both the reads and the writes within a few lines */
    for (int r0 = 0; r0 < M; r0 += TILE) {
        const int r1 = M - r0 < TILE ? M : r0 + TILE;
        for (int c0 = 0; c0 < N; c0 += TILE) {
            const int c1 = N - c0 < TILE ? N : c0 + TILE;
            for (int r = r0; r < r1; r++)
                for (int c = c0; c < c1; c++) out[AT(c, M, r)] = A[AT(r, N, c)];
        }
    }
}

void __mrepeat(float *A, int M, int N, int axis, int times, float *out) {
    if (!out || M <= 0 || N <= 0 || times <= 0) return;
    if (axis != 0) {
        /* each row tiled side by side: M x (N * times) */
        const size_t rowBytes = (size_t)N * sizeof(float);
        for (int r = 0; r < M; r++) {
            float *o = out + AT(r, N, 0) * (size_t)times;
            for (int t = 0; t < times; t++) memmove(o + AT(t, N, 0), A + AT(r, N, 0), rowBytes);
        }
    } else {
        /* the whole matrix stacked: (M * times) x N */
        const size_t n = elem_count(M, N);
        for (int t = 0; t < times; t++) memmove(out + n * (size_t)t, A, n * sizeof(float));
    }
}

void __mconcat(float *A, float *B, int aRows, int aCols, int bRows, int bCols, int axis, float *out) {
    if (!out || aRows < 0 || aCols < 0 || bRows < 0 || bCols < 0) return;
    if (axis != 0) {
        /* side by side: aRows x (aCols + bCols) */
        if (aRows != bRows) return;
        const size_t width = (size_t)aCols + (size_t)bCols;
        for (int r = 0; r < aRows; r++) {
            float *o = out + (size_t)r * width;
            memmove(o, A + AT(r, aCols, 0), (size_t)aCols * sizeof(float));
            memmove(o + aCols, B + AT(r, bCols, 0), (size_t)bCols * sizeof(float));
        }
    } else {
        /* A above B: (aRows + bRows) x aCols */
        if (aCols != bCols) return;
        const size_t na = AT(aRows, aCols, 0);
        memmove(out, A, na * sizeof(float));
        memmove(out + na, B, AT(bRows, bCols, 0) * sizeof(float));
    }
}

void __mcut(float *A, int M, int N, int rowStart, int rowCount, int colStart, int colCount, float *out) {
    if (rowStart < 0 || colStart < 0 || rowCount <= 0 || colCount <= 0) return;
    if (rowStart >= M || colStart >= N) return;
    if (rowCount > M - rowStart || colCount > N - colStart) return;
    if (!out) out = A;
    /* Row by row from the top: the destination of row k never lies after its
     * source, so compacting into the front of A is safe. */
    for (int k = 0; k < rowCount; k++)
        memmove(out + AT(k, colCount, 0), A + AT(rowStart + k, N, colStart),
                (size_t)colCount * sizeof(float));
}

/* ---- differences --------------------------------------------------------- */

void __mdiff(float *A, int M, int N, int axis, int *order, float *out) {
    if (!out) return;
    const size_t n = elem_count(M, N);
    if (out != A) memmove(out, A, n * sizeof(float));
    const int K = order ? *order : 1;
    if (K <= 0 || n == 0) return;
    int L = axis == 0 ? M : N;
    for (int pass = 0; pass < K && L > 1; pass++, L--) {
        if (axis == 0) {
            /* every column at once: row r becomes row r+1 minus row r; row
             * r+1 is still untouched by this pass when row r is written */
            for (int r = 0; r < L - 1; r++) {
                float *o = out + AT(r, N, 0);
                const float *next = o + N;
                for (int c = 0; c < N; c++) o[c] = next[c] - o[c];
            }
        } else {
            for (int r = 0; r < M; r++) {
                float *o = out + AT(r, N, 0);
                for (int c = 0; c < L - 1; c++) o[c] = o[c + 1] - o[c];
            }
        }
    }
}

void __mdiff2(float *A, int M, int N, int axis, int *lag, float *out) {
    if (!out) return;
    const size_t n = elem_count(M, N);
    if (out != A) memmove(out, A, n * sizeof(float));
    const int L = lag ? *lag : 1;
    if (L < 1 || n == 0) return;
    /* Differences are taken from the last position backwards, so every
     * subtrahend is still the element of A even when out is A itself. */
    if (axis != 0) {
        const int lead = L < N ? L : N;
        for (int r = 0; r < M; r++) {
            const float *a = A + AT(r, N, 0);
            float *o = out + AT(r, N, 0);
            for (int c = N - 1; c >= lead; c--) o[c] = a[c] - a[c - L];
            for (int c = 0; c < lead; c++) o[c] = 0.0f;
        }
    } else {
        const int lead = L < M ? L : M;
        for (int r = M - 1; r >= lead; r--) {
            const float *a = A + AT(r, N, 0);
            const float *prev = A + AT(r - L, N, 0);
            float *o = out + AT(r, N, 0);
            for (int c = 0; c < N; c++) o[c] = a[c] - prev[c];
        }
        memset(out, 0, AT(lead, N, 0) * sizeof(float));
    }
}

void __mdiff3(float *A, int M, int N, int axis, int *lag, float *out) {}

/* ---- phase unwrapping ---------------------------------------------------- */

void __munwrap(float *A, int M, int N, int axis) {
    if (M <= 0 || N <= 0) return;
    if (axis == 1) {
        for (int r = 0; r < M; r++) __vunwrap(A + AT(r, N, 0), N, NULL);
    } else if (axis == 0) {
        /* all columns advance together, each against its own previous row */
        for (int r = 1; r < M; r++) {
            const float *prev = A + AT(r - 1, N, 0);
            float *a = A + AT(r, N, 0);
            for (int c = 0; c < N; c++) a[c] = unwrap_step(a[c], prev[c]);
        }
    }
}

/* ---- running filters ----------------------------------------------------- */

typedef void (*line_filter)(float *a, int n, int width, float *out);

/* Filters every row (axis != 0) or column (axis 0) of A into the same
 * positions of out, through a scratch line (and a gathered column). */
static void filter_lines(float *A, int M, int N, int axis, int width, float *out, line_filter f) {
    if (M <= 0 || N <= 0) return;
    const int len = axis != 0 ? N : M;
    float *line = (float *)malloc((size_t)len * sizeof(float));
    float *col = axis != 0 ? NULL : (float *)malloc((size_t)len * sizeof(float));
    if (line && (axis != 0 || col)) {
        if (axis != 0) {
            for (int r = 0; r < M; r++) {
                f(A + AT(r, N, 0), N, width, line);
                memcpy(out + AT(r, N, 0), line, (size_t)N * sizeof(float));
            }
        } else {
            for (int c = 0; c < N; c++) {
                for (int r = 0; r < M; r++) col[r] = A[AT(r, N, c)];
                f(col, M, width, line);
                for (int r = 0; r < M; r++) out[AT(r, N, c)] = line[r];
            }
        }
    }
    free(line);
    free(col);
}

void __mmaxfilter(float *A, int M, int N, int axis, int width, float *out) {
    if (!out || width <= 0) return;
    filter_lines(A, M, N, axis, width, out, __vmaxfilter);
}

void __mmedianfilter(float *A, int M, int N, int axis, int width, float *out) {
    if (!out || width <= 1 || width % 2 == 0) return;
    filter_lines(A, M, N, axis, width, out, __vmedianfilter);
}

/* ---- debug printing ------------------------------------------------------ */

void __mdebug(float *A, int M, int N, int verbose) {
    if (verbose) {
        printf("matrix is:\n");
        for (int r = 0; r < M; r++) {
            printf("\t%d:\n", r);
            printf("\t\t");
            for (int c = 0; c < N; c++) printf("%d:%f ,", c, A[AT(r, N, c)]);
            printf("\n\n");
        }
        return;
    }
    /* An empty matrix prints as matrix([]) and rows without columns as []. */
    printf("matrix([");
    for (int r = 0; r < M; r++) {
        printf("[");
        for (int c = 0; c < N; c++) printf(c < N - 1 ? "%f ," : "%f", A[AT(r, N, c)]);
        printf(r < M - 1 ? "],\n        " : "]");
    }
    printf("])\n");
}
