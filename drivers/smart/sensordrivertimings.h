#pragma once
// Every time-out, try count and read bound of the smart-scale driver, in one place.
//
// The product always runs with production(). Tests shorten the waits through
// MSensorDriverTimingsOverride, which exists only for them: no setting of the product
// reaches this table.

class MSensorDriverTimings
{
public:
    int connectAttempts;        // tries to connect and be greeted
    int connectTimeoutMs;       // wait for the TCP connection in one try
    int firstReplyWaitMs;       // first wait for an answer's first bytes
    int secondReplyWaitMs;      // second wait when nothing is waiting yet
    int moreDataWaitMs;         // wait for the rest of an answer that does not parse yet
    int idleReadRounds;         // reading rounds that brought nothing before giving up
    int bytesWrittenTimeoutMs;  // wait for a file part to leave
    int answerDeadlineMs;       // overall time to read one answer once it has begun
    int answerByteCap;          // most bytes one answer may take

    static MSensorDriverTimings production();
    // The table in force: production() unless a test has replaced it.
    static MSensorDriverTimings current();

private:
    friend class MSensorDriverTimingsOverride;
    // Installs aTimings (nullptr: production) and returns the table it replaces.
    static const MSensorDriverTimings* setCurrent(const MSensorDriverTimings* aTimings);
};

// Test-only: replaces the table for the lifetime of the object, then restores the table
// that was in force before.
class MSensorDriverTimingsOverride
{
public:
    explicit MSensorDriverTimingsOverride(const MSensorDriverTimings& aTimings);
    ~MSensorDriverTimingsOverride();
    MSensorDriverTimingsOverride(const MSensorDriverTimingsOverride&) = delete;
    MSensorDriverTimingsOverride& operator=(const MSensorDriverTimingsOverride&) = delete;

private:
    MSensorDriverTimings mTimings;
    const MSensorDriverTimings* mPrevious;
};
