/*
 * core_internal.h - functions shared inside the module (the transform core
 * and the auxiliary library) that are not part of the exported interface.
 */
#ifndef VARELO_CORE_INTERNAL_H
#define VARELO_CORE_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* The shape of window code 1..13 (Hann ... Tukey) in the given variant, param
 * going to the Kaiser (4), Gauss (8) and Tukey (13) shapes; NULL for any
 * other code, for length <= 0 and when memory runs out. */
float *window_create(int code, int length, int isPeriodic, float *param);

#ifdef __cplusplus
}
#endif

#endif /* VARELO_CORE_INTERNAL_H */
