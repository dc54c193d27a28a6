#pragma once

#include "MotionClock.h"
#include "SimController.h"
#include "TrafficLog.h"

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo::sim {

// Faults a test can ask for.
enum class SimFault {
    None,
    NoReply,     // never answers (commands still act)
    Garbage,     // every reply is replaced by a line of random junk
    NoDelimiter, // replies come without their line end (or SUB)
};

struct SessionSetup {
    std::string delimiter = "\r\n"; // ends every reply line
    SimFault fault = SimFault::None;
    std::optional<int> hangUpAfter;  // commands taken before the line is dropped
    int faultAfter = 0;              // the fault touches only the replies to later commands
    int faultFor = 0;                // ... and only this many of them (0: all)
    // The reply to this command (counted from 1) is held back for this many milliseconds.
    std::optional<std::pair<int, int>> lateReply;
    unsigned seed = 1;               // for the junk of SimFault::Garbage
};

// The framing around a controller: cuts the received bytes into command lines and data blocks,
// hands them to the controller, and frames the replies.
//
// A command ends at CR or LF, whatever delimiter the replies use, so CR, LF and CR LF all work;
// the empty line between the CR and LF of a CR LF is skipped. After "F:MD" or "F:M<n>D" the bytes
// up to SUB (0x1A) are a data block; line ends inside it are ignored.
class SimSession {
public:
    SimSession(SimController& controller, const SessionSetup& setup, TrafficLog* log = nullptr);

    // Takes bytes that have arrived by `at` and returns the bytes to send back.
    std::string receive(std::string_view bytes, MotionTime at);
    // The client flushed its output. On a serial line that discards nothing the client has
    // finished sending; on a pseudo-terminal it also discards what the simulator has not read
    // yet, such as the SUB that ends a data block. A data block open at a flush therefore also
    // ends where a command begins (a data block never holds ':'); a partial command line is
    // dropped.
    void outputFlushed(MotionTime at);
    // The number of commands after which the line is dropped has been reached: nothing more is
    // taken.
    bool finished() const { return mSetup.hangUpAfter && mCommands >= *mSetup.hangUpAfter; }
    int commandsTaken() const { return mCommands; }
    // The fault touches the replies to the commands from now on (SIGUSR1 with
    // `--fault-after signal`).
    void startFault(MotionTime at);
    // A reply held back by `lateReply` that is due by `now`, else nothing.
    std::string takeLateReplies(MotionTime now);
    // When the next held-back reply is due.
    std::optional<MotionTime> nextLateReply() const;

private:
    static constexpr std::size_t kMaxLine = 256;
    static constexpr std::size_t kMaxData = 4096;

    void takeLine(std::string& out, MotionTime at);
    void endData(MotionTime at);
    void send(std::string& out, const SimController::Reply& reply, MotionTime at);
    std::string junkLine();

    SimController& mController;
    SessionSetup mSetup;
    TrafficLog* mLog;
    std::string mLine;
    bool mOverlong = false;
    std::string mData;
    bool mDataMayBeCut = false; // a flush came while the data block was open
    int mCommands = 0;
    struct Late {
        MotionTime due;
        std::string bytes;
    };
    std::vector<Late> mLate;
    std::mt19937 mRandom;
};

} // namespace trelvo::sim
