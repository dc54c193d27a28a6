/*
 * Writes a line-buffered text log where each entry is the seconds since open(), a one-character
 * tag and the text. received() and sent() pass their bytes through escaped() first, while note()
 * writes its text as given.
 */
#include "TrafficLog.h"

namespace trelvo::sim {

TrafficLog::~TrafficLog() {
    if (mFile) std::fclose(mFile);
}

bool TrafficLog::open(const std::string& path, MotionTime start) {
    // Opening again closes the previous file first, so a log holds at most one file at a time.
    if (mFile) std::fclose(mFile);
    mFile = std::fopen(path.c_str(), "w");
    mStart = start;
    // Whole lines reach the file at once, so a test can read the log while the simulator runs.
    if (mFile) std::setvbuf(mFile, nullptr, _IOLBF, 0);
    return mFile != nullptr;
}

std::string TrafficLog::escaped(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            // High nibble, then low nibble: byte 0xE9 gives c >> 4 = 14 ('E') and c & 15 = 9, so
            // it is written as \xE9.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void TrafficLog::write(MotionTime at, const char* tag, const std::string& text) {
    // Until open() succeeds, every entry is dropped without notice.
    if (!mFile) return;
    std::fprintf(mFile, "%.6f %s %s\n", toSeconds(at - mStart), tag, text.c_str());
}

void TrafficLog::received(MotionTime at, std::string_view text) { write(at, "<", escaped(text)); }

void TrafficLog::sent(MotionTime at, std::string_view bytes) { write(at, ">", escaped(bytes)); }

void TrafficLog::note(MotionTime at, std::string_view text) { write(at, "#", std::string(text)); }

} // namespace trelvo::sim
