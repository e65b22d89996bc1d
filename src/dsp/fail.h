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

#include <new>
#include <stdexcept>
#include <string>

#include "log.h"
#include "varelo_core.h"

#define VARELO_FAIL_AS(Exception, tag, function, what, record)               \
    do {                                                                     \
        VARELO_LOG_AS(error, tag, function) << record << std::endl;          \
        throw Exception(what);                                               \
    } while (0)

#define VARELO_FAIL(Exception, tag, what, record) VARELO_FAIL_AS(Exception, tag, __func__, what, record)

namespace varelo::dsp {

// The refusal of a power-of-two transform's core object that was not made
// (status from fftObj_new or stftObj_new): an exponent out of range is
// std::invalid_argument, anything else std::bad_alloc.  `name` ("FFT",
// "STFT") is the class, also the records' function.  VARELO_STATUS_OK passes.
inline void failUnlessCreated(int status, const char *tag, const char *name, int radix2Exp) {
    if (status == VARELO_STATUS_BAD_EXPONENT)
        VARELO_FAIL_AS(std::invalid_argument, tag, name,
                       "Invalid radix2Exp for " + std::string(name) + " (must be in [1, 30]).",
                       "Failed to create " << name << " object (radix2Exp=" << radix2Exp << "; must be in [1, 30]).");
    if (status != VARELO_STATUS_OK) {
        VARELO_LOG_AS(error, tag, name) << "Failed to create " << name << " object (radix2Exp=" << radix2Exp
                                        << "): out of memory." << std::endl;
        throw std::bad_alloc();
    }
}

}  // namespace varelo::dsp
