/*
 * varelo_aux.h - the auxiliary signal library of varelo_dsp_py: numeric and
 * music utilities, WAV file input and output, a float vector and matrix
 * library and FIR filter design.  Plain C functions exported from the
 * module's shared object; conventions as in varelo_core.h (caller-owned
 * arrays from calloc, released with free; NULL output pointers write in
 * place where a function says so).
 */
#ifndef VARELO_AUX_H
#define VARELO_AUX_H

#include "varelo_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* @@vector@@ */

/* @@matrix@@ */

/* @@filter@@ */

/* @@util@@ */

/* @@wave@@ */

#ifdef __cplusplus
}
#endif

#endif /* VARELO_AUX_H */
