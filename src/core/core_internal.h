/*
 * core_internal.h - private to the sources of the transform core: neither
 * installed nor visible to the auxiliary library or the class layer, which
 * reach the core through varelo_core.h alone.  The window-code dispatch
 * window_create, once declared here, is public in varelo_core.h.
 */
#ifndef VARELO_CORE_INTERNAL_H
#define VARELO_CORE_INTERNAL_H

#include "varelo_core.h"

#endif /* VARELO_CORE_INTERNAL_H */
