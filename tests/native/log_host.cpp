// A host program that installs a log buffer on std::clog, as an application
// embedding the class layer would, and prints what its sink receives.
#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "dct.h"
#include "log.h"

using namespace varelo::log;

struct PrintSink : Sink {
    void log(const Metadata &m, const std::string &message) override {
        std::cout << "severity=" << severityName(m.severity) << "|tag=" << m.tag.text << "|function="
                  << m.function.name << "|file=" << m.function.file << "|line=" << m.function.line
                  << "|message=" << message << "|end\n";
    }
};

int main() {
    // The plain text form of a timestamp: three-digit milliseconds.
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 30;
    t.tm_sec = 15;
    t.tm_isdst = -1;
    Timestamp stamp;
    stamp.time = std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(4);
    std::cout << "timestamp=" << stamp.toString() << "\n";

    LogBuffer buffer({std::make_shared<PrintSink>()});
    std::streambuf *old = std::clog.rdbuf(&buffer);
    try {
        varelo::dsp::dctII(nullptr, 0, -1, true, nullptr);
    } catch (const std::invalid_argument &e) {
        std::cout << "caught=" << e.what() << "\n";
    }
    std::clog.rdbuf(old);
    return 0;
}
