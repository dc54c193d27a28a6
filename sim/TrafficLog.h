#pragma once

#include "MotionClock.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace trelvo::sim {

// The traffic log: one line per command received ("<") and per reply sent (">"), each stamped
// with the seconds since the log was opened, e.g.
//     0.012345 < Q:
//     0.012391 >          0,         0,K,K,R\r\n
// The text starts after the one blank that follows the tag. Received commands are shown without
// their line end (a data block with its \x1A); sent text is shown exactly. Control characters
// and backslashes are escaped (\r, \n, \x1A, \\). "#" lines are events (hang-up, exit).
class TrafficLog {
public:
    TrafficLog() = default;
    ~TrafficLog();
    TrafficLog(const TrafficLog&) = delete;
    TrafficLog& operator=(const TrafficLog&) = delete;

    bool open(const std::string& path, MotionTime start);
    bool isOpen() const { return mFile != nullptr; }

    void received(MotionTime at, std::string_view text);
    void sent(MotionTime at, std::string_view bytes);
    void note(MotionTime at, std::string_view text);

    static std::string escaped(std::string_view bytes);

private:
    void write(MotionTime at, const char* tag, const std::string& text);

    std::FILE* mFile = nullptr;
    MotionTime mStart;
};

} // namespace trelvo::sim
