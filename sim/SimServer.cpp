/*
 * Runs the simulator's loop on a pseudo-terminal master in packet mode: it feeds received bytes to
 * the SimSession and writes its replies back. Without wire emulation, each read is answered and
 * flushed in the same pass. With it, received characters wait in mRx stamped by mRxLine and go to
 * the session through deliverDue once due, and reply characters wait in mTx stamped by mTxLine.
 * flush moves due characters into mPending, writes what the descriptor takes and remembers a stall
 * in mBlocked. Each pass computes the earliest due time as ppoll's time-out, so an idle loop
 * sleeps with no limit.
 */
#include "SimServer.h"

#include "SimMeter.h"
#include "StopSignals.h"

#include <cerrno>
#include <optional>
#include <vector>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace trelvo::sim {

SimServer::SimServer(SimSession& session, const IMotionClock& clock, const ServerSetup& setup)
    : mSession(session), mClock(clock), mSetup(setup), mRxLine(setup.baud), mTxLine(setup.baud) {}

// Takes entries strictly from the front and stops at the first one not yet due, so the session
// sees bytes in wire order.
void SimServer::deliverDue(MotionTime now) {
    while (!mRx.empty() && !mSession.finished()) {
        const Timed first = mRx.front();
        if (first.flush) {
            if (first.due > now) return;
            mSession.outputFlushed(first.due);
            mRx.pop_front();
            continue;
        }
        MotionTime due = first.due;
        std::size_t take = 1;
        // With CR LF line ends the controller acts when the LF is in, not at the CR.
        if (crLfPairAtFront()) {
            due = mRx[1].due;
            take = 2;
        }
        if (due > now) return;
        const char bytes[2] = {first.c, '\n'};
        const std::string reply = mSession.receive(std::string_view(bytes, take), due);
        mRx.erase(mRx.begin(), mRx.begin() + static_cast<std::ptrdiff_t>(take));
        // The reply starts on the wire when the command is complete, not when this pass noticed.
        for (const char c : reply) mTx.push_back({c, mTxLine.pass(due)});
    }
    // After the hang-up command the session takes nothing more, so the characters still queued are
    // dropped.
    if (mSession.finished()) mRx.clear();
}

bool SimServer::crLfPairAtFront() const {
    // Both entries must be real characters, because a flush marker between the CR and the LF
    // separates them.
    return mSetup.crLfDelimiter && mRx.size() > 1 && !mRx[0].flush && !mRx[1].flush && mRx[0].c == '\r' &&
           mRx[1].c == '\n';
}

// Returns false only when write fails with an error other than EINTR or EAGAIN, or when it writes
// nothing. A partial write leaves the rest in mPending for the next call.
bool SimServer::flush(int master, MotionTime now) {
    while (!mTx.empty() && mTx.front().due <= now) {
        mPending.push_back(mTx.front().c);
        mTx.pop_front();
    }
    while (!mPending.empty()) {
        const ssize_t n = ::write(master, mPending.data(), mPending.size());
        if (n > 0) {
            mPending.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            mBlocked = true; // the client is not reading: wait for room
            return true;
        }
        return false;
    }
    // Cleared only once everything due has been written.
    mBlocked = false;
    return true;
}

// Each pass checks signals, the parent, the fault signal and late replies, then delivers, writes
// and waits. HangUp is returned only after all output has drained, so the last replies still reach
// the client.
SimServer::End SimServer::run(int master, StopSignals& signals) {
    const bool wire = mRxLine.emulated();
    char buf[4096];
    std::vector<pollfd> fds;
    for (;;) {
        if (signals.stopRequested()) return End::Signal;
        // The parent is compared only on passes where a tick was taken; a different getppid()
        // means the original parent is gone.
        if (signals.takeTick() && mSetup.parent != 0 && ::getppid() != mSetup.parent) return End::ParentGone;
        const MotionTime now = mClock.now();
        if (signals.takeFaultSignal()) mSession.startFault(now);
        // In wire mode late replies are paced from now by mTxLine; otherwise they go straight out
        // with this pass's flush.
        if (const std::string late = mSession.takeLateReplies(now); !late.empty()) {
            if (wire)
                for (const char c : late)
                    mTx.push_back({c, mTxLine.pass(now)});
            else
                mPending += late;
        }
        if (wire) deliverDue(now);
        if (!flush(master, now)) return End::Failure;
        if (mSession.finished() && outputEmpty()) return End::HangUp;

        std::optional<MotionTime> wake;
        // For a CR LF pair the LF's time is used, matching when deliverDue will act on it.
        if (!mRx.empty()) wake = crLfPairAtFront() ? mRx[1].due : mRx.front().due;
        // While writes are blocked, due reply characters cannot be written, so they do not set the
        // time-out. POLLOUT wakes the loop instead, which avoids spinning on a due but unwritable
        // character.
        if (!mTx.empty() && !mBlocked) wake = wake ? std::min(*wake, mTx.front().due) : mTx.front().due;
        if (const auto late = mSession.nextLateReply()) wake = wake ? std::min(*wake, *late) : *late;
        timespec timeout{};
        if (wake) {
            // A time already passed is clamped to zero, so ppoll returns at once.
            const auto left = std::max(MotionTime::duration::zero(), *wake - now);
            const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
            timeout.tv_sec = static_cast<time_t>(secs.count());
            timeout.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count());
        }

        // Reading stops once the session has finished, while POLLOUT still lets pending output
        // drain.
        fds.assign(1, pollfd{master, static_cast<short>((mSession.finished() ? 0 : POLLIN) | (mBlocked ? POLLOUT : 0)), 0});
        if (mMeter) mMeter->addFds(fds);
        // Signals can arrive only during this wait, because waitMask unblocks them for the
        // duration of the call.
        const int rc = ::ppoll(fds.data(), fds.size(), wake ? &timeout : nullptr, signals.waitMask());
        if (rc < 0) {
            if (errno == EINTR) continue;
            return End::Failure;
        }
        // A time-out means something fell due, and the next pass handles it with a fresh now.
        if (rc == 0) continue;
        // The meter's descriptors follow the master, from index 1 onwards.
        if (mMeter) mMeter->service(fds, 1);
        const pollfd fd = fds[0];
        if (fd.revents & (POLLERR | POLLNVAL)) return End::Failure;
        // A wake for POLLOUT alone needs no read, because the next pass's flush does the writing.
        if (!(fd.revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return End::Failure;
        }
        if (n == 0) {
            // Without POLLHUP a zero-length read is ignored and the loop waits again.
            if (fd.revents & POLLHUP) return End::Failure; // nobody can reach us any more
            continue;
        }
        const MotionTime at = mClock.now();
        // Packet mode: a header byte, then data when it is 0, else status bits.
        if (buf[0] != TIOCPKT_DATA) {
            if (buf[0] & TIOCPKT_FLUSHWRITE) {
                // Whatever was read before the flush is still on its way over the wire.
                if (wire) mRx.push_back({0, mRx.empty() ? at : mRx.back().due, true});
                else mSession.outputFlushed(at);
            }
            continue;
        }
        // Here n is at least 1, so this is the n-1 data bytes after the header.
        const std::string_view data(buf + 1, static_cast<std::size_t>(n - 1));
        if (wire) {
            for (const char c : data) mRx.push_back({c, mRxLine.pass(at)});
        } else {
            // The fast path: answer in this same pass.
            mPending += mSession.receive(data, at);
            // Written at once, so the reply does not wait for another pass.
            if (!flush(master, at)) return End::Failure;
        }
    }
}

} // namespace trelvo::sim
