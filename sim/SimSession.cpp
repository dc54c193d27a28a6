/*
 * Cuts incoming bytes into command lines and data blocks for a SimController, counts commands, and
 * frames each reply according to the fault, delimiter and late-reply settings. The server calls
 * receive with bytes and their arrival time and sends back what it returns. Replies held back wait
 * in mLate until takeLateReplies, and nextLateReply tells the server when to wake for them.
 * mCommands is the one counter behind hang-up, the fault window and the late reply, and startFault
 * moves the fault window against it.
 */
#include "SimSession.h"

namespace trelvo::sim {

namespace {
constexpr char kSub = '\x1A';
}

SimSession::SimSession(SimController& controller, const SessionSetup& setup, TrafficLog* log)
    : mController(controller), mSetup(setup), mLog(log), mRandom(setup.seed) {}

std::string SimSession::receive(std::string_view bytes, MotionTime at) {
    std::string out;
    for (const char ch : bytes) {
        // A hang-up can happen mid-buffer, and the bytes after that command are ignored.
        if (finished()) break;
        if (mController.expectsData()) {
            if (ch == kSub) {
                if (mLog) mLog->received(at, mData + kSub);
                endData(at);
            } else if (ch == ':' && mDataMayBeCut && !mData.empty()) {
                // The block's end went with a flush: this is the next command ("X:" or "@X:").
                std::size_t start = mData.size() - 1;
                if (start > 0 && mData[start - 1] == '@') --start;
                mLine = mData.substr(start) + ch;
                mData.erase(start);
                if (mLog) {
                    mLog->received(at, mData);
                    mLog->note(at, "data block ended by the next command: its SUB went in a flush");
                }
                endData(at);
            } else if (ch == '\r' || ch == '\n') {
                // the rest of the command's line end, or a line end the writer added
            } else if (mData.size() < kMaxData) {
                mData.push_back(ch);
            }
            continue;
        }
        if (ch == '\r' || ch == '\n') {
            // The empty line between CR and LF is skipped, and an overlong line is dropped whole,
            // so neither counts as a command.
            if (!mLine.empty() && !mOverlong) takeLine(out, at);
            mLine.clear();
            mOverlong = false;
        } else if (ch == kSub) {
            // A SUB outside a data block means nothing.
        } else if (mLine.size() < kMaxLine) {
            mLine.push_back(ch);
        } else {
            mOverlong = true; // noise: dropped up to the next line end
        }
    }
    return out;
}

void SimSession::endData(MotionTime) {
    mController.data(mData);
    mData.clear();
    mDataMayBeCut = false;
}

// Inside a data block only a mark is set, because the end of the block is found later at the next
// ':'. Outside one, a partial command line is discarded.
void SimSession::outputFlushed(MotionTime at) {
    if (finished()) return;
    if (mController.expectsData()) {
        mDataMayBeCut = true;
        if (mLog) mLog->note(at, "client flushed its output inside a data block");
    } else if (!mLine.empty()) {
        if (mLog) mLog->note(at, "client flushed its output: dropped \"" + TrafficLog::escaped(mLine) + "\"");
        mLine.clear();
        mOverlong = false;
    }
}

void SimSession::takeLine(std::string& out, MotionTime at) {
    // The count rises before the command acts, so the first command is 1. It rises even when the
    // controller gives no reply.
    ++mCommands;
    if (mLog) mLog->received(at, mLine);
    if (const auto reply = mController.command(mLine)) send(out, *reply, at);
    if (finished() && mLog) mLog->note(at, "hang-up after " + std::to_string(mCommands) + " commands");
}

void SimSession::startFault(MotionTime at) {
    // For example, after 7 commands with faultFor 2, the replies to commands 8 and 9 are faulty.
    mSetup.faultAfter = mCommands;
    if (mLog) mLog->note(at, "fault from here on, after " + std::to_string(mCommands) + " commands");
}

void SimSession::send(std::string& out, const SimController::Reply& reply, MotionTime at) {
    std::string bytes;
    // The window is commands faultAfter+1 through faultAfter+faultFor. For example, faultAfter 3
    // and faultFor 2 give commands 4 and 5. The 64-bit sum keeps an armed INT_MAX from
    // overflowing.
    const bool faulty = mCommands > mSetup.faultAfter &&
                        (mSetup.faultFor == 0 || mCommands <= std::int64_t(mSetup.faultAfter) + mSetup.faultFor);
    switch (faulty ? mSetup.fault : SimFault::None) {
    case SimFault::NoReply:
        // Nothing is sent, and nothing is held back as a late reply either.
        return;
    case SimFault::Garbage:
        bytes = junkLine() + mSetup.delimiter;
        break;
    case SimFault::NoDelimiter:
        bytes = reply.text;
        break;
    case SimFault::None:
        bytes = reply.text + (reply.endsWithSub ? std::string(1, kSub) : mSetup.delimiter);
        break;
    }
    // What is held back are the bytes already framed, junk included.
    if (mSetup.lateReply && mCommands == mSetup.lateReply->first) {
        const MotionTime due = at + std::chrono::milliseconds(mSetup.lateReply->second);
        if (mLog) mLog->note(at, "reply held back for " + std::to_string(mSetup.lateReply->second) + " ms");
        mLate.push_back({due, bytes});
        return;
    }
    if (mLog) mLog->sent(at, bytes);
    out += bytes;
}

// All due entries are joined in the order they were held, not in order of due time, and logged at
// now.
std::string SimSession::takeLateReplies(MotionTime now) {
    std::string out;
    for (auto it = mLate.begin(); it != mLate.end();) {
        if (it->due > now) {
            ++it;
            continue;
        }
        if (mLog) mLog->sent(now, it->bytes);
        out += it->bytes;
        it = mLate.erase(it);
    }
    return out;
}

std::optional<MotionTime> SimSession::nextLateReply() const {
    std::optional<MotionTime> next;
    for (const Late& l : mLate)
        if (!next || l.due < *next) next = l.due;
    return next;
}

std::string SimSession::junkLine() {
    // Printable junk that can never pass for a reply: it does not start with "R" or "B" (ready,
    // busy) and is never 27 characters long.
    std::uniform_int_distribution<int> length(1, 40);
    std::uniform_int_distribution<int> printable(0x21, 0x7E);
    int n = length(mRandom);
    // This excludes length 27, which makes 26 twice as likely as any other length.
    if (n == 27) n = 26;
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(printable(mRandom)));
    // s is never empty, because n is at least 1.
    if (s[0] == 'R' || s[0] == 'B') s[0] = '?';
    return s;
}

} // namespace trelvo::sim
