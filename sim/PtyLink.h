#pragma once

#include <string>

namespace trelvo::sim {

// The simulator's end of a pseudo-terminal and the link that gives clients a stable path to its
// slave. The simulator keeps the slave open for its whole life: without that, reads on the master
// fail with EIO until a client opens the slave. The slave is put in raw mode so that no byte is
// translated (SUB would be a suspend key, CR would become LF) or echoed. The master is in packet
// mode: each read is a header byte (0 for data) followed by the data, or a status byte alone.
class PtyLink {
public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    bool open(std::string* error);
    // Makes `path` a symbolic link to the slave, replacing a link left there (a simulator that
    // was killed leaves one, and pseudo-terminal numbers are reused). Refuses to replace anything
    // that is not a link.
    bool makeLink(const std::string& path, std::string* error);
    // Removes the link if it still points to this slave.
    void removeLink();
    // Waits until a client has read what was written to it, at most `milliseconds`. A hang-up
    // discards what the slave holds unread, so the last reply must be read first.
    void waitUntilRead(int milliseconds) const;
    // Hangs the line up: every client holding the slave sees the hang-up.
    void closeMaster();

    int master() const { return mMaster; }
    const std::string& slavePath() const { return mSlavePath; }

private:
    int mMaster = -1;
    int mSlave = -1;
    std::string mSlavePath;
    std::string mLink;
};

} // namespace trelvo::sim
