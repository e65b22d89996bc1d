// fail.h - the one way the class layer refuses a call: an Error record that
// says why, written completely (newline and flush) before the exception with
// the caller-facing message is thrown.
//
//     VARELO_FAIL(std::invalid_argument, kTag, "Sample rates must be positive.",
//                 "Invalid sample rates (" << a << "Hz -> " << b << "Hz); both must be positive.");
//
// The record's function is the enclosing function (__func__); VARELO_FAIL_AS
// names another, for checks that several members share.  The record argument
// is a chain of stream insertions and may not contain a top-level comma.
#pragma once

#include <stdexcept>

#include "log.h"

#define VARELO_FAIL_AS(Exception, tag, function, what, record)               \
    do {                                                                     \
        VARELO_LOG_AS(error, tag, function) << record << std::endl;          \
        throw Exception(what);                                               \
    } while (0)

#define VARELO_FAIL(Exception, tag, what, record) VARELO_FAIL_AS(Exception, tag, __func__, what, record)
