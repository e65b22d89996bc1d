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

#include <climits>
#include <cstddef>
#include <cstdint>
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

// The one translation of a core status into an exception, for calls whose
// arguments the class layer has already checked (`function` names the
// record's function): out of memory is std::bad_alloc (MemoryError in
// Python), a length outside the core's range std::invalid_argument, anything
// else std::runtime_error.  Each writes its Error record first; a failed call
// writes no record of success.  Statuses of 0 and above pass.
inline void failOnStatus(int status, const char *tag, const char *function) {
    if (status >= VARELO_STATUS_OK) return;
    if (status == VARELO_STATUS_NO_MEMORY) {
        VARELO_LOG_AS(error, tag, function) << function << "(): out of memory." << std::endl;
        throw std::bad_alloc();
    }
    if (status == VARELO_STATUS_BAD_LENGTH)
        VARELO_FAIL_AS(std::invalid_argument, tag, function, std::string(function) + "(): a length is out of range.",
                       function << "(): a length is out of the core's range (status " << status << ").");
    VARELO_FAIL_AS(std::runtime_error, tag, function, std::string(function) + "() failed.",
                   function << "() failed (status " << status << ").");
}

// A count of samples (or frames) as the core's int, which counts at most
// INT_MAX: beyond it std::invalid_argument with "<what> is too long." (the
// record gives the count), never a wrapped length.
inline int coreLength(std::size_t count, const char *tag, const char *function, const char *what) {
    if (count <= static_cast<std::size_t>(INT_MAX)) return static_cast<int>(count);
    VARELO_FAIL_AS(std::invalid_argument, tag, function, std::string(what) + " is too long.",
                   what << " has " << static_cast<std::uint64_t>(count) << " samples; at most " << INT_MAX
                        << " are supported.");
}

}  // namespace varelo::dsp
