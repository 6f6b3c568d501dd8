#pragma once
// What the emulated LS215 holds (PLUs, extended text, messages, labels, fonts, firmware,
// the erases and keys it was sent) and how far the current session's uploads have come:
// the PLU frame counter, the chunks of a new-structure message, of a label bitmap and of
// a font, the firmware blocks. Not locked by itself: it lives among what the emulator
// keeps under its mutex.

#include "lsframecheck.h"
#include "lsscaleemulator.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class MLSScaleMemory
{
public:
    // A sound frame the scale took (one that no frame check refused and no fault turned
    // away). Decodes what a command carries into the tables and checks it against the
    // session's progress; a session start begins a session's progress, a session end
    // (aSessionOpen: there is a session to end) checks that nothing of it is unfinished.
    // Returns the violation, empty when there is none; aSummary gets what the echo says.
    QString take(const MLSFrameRecord& aFrame, MLSFrameCheck::MFrameKind aKind, bool aSessionOpen, QString& aSummary);
    // Empties the tables and the session's progress.
    void clear();

    QMap<int, MLSPluRecord> plus() const;
    QMap<int, QByteArray> extTextBlocks() const { return mExtBlocks; }
    QMap<int, MLSMessageRecord> messages() const;
    QMap<int, MLSLabelRecord> labels() const { return mLabels; }
    QList<MLSRangeErase> rangeErases() const { return mRangeErases; }
    int messageAreaErases() const { return mMessageAreaErases; }
    QList<MLSRemoteKey> remoteKeys() const { return mRemoteKeys; }
    QMap<int, MLSFontRecord> fonts() const { return mFonts; }
    MLSFirmwareRecord firmware() const { return mFirmware; }

private:
    // Each returns the violation and appends to aSummary.
    QString takeCommand(const MLSFrameRecord& aFrame, QString& aSummary);
    QString takePluRecords(const MLSFrameRecord& aFrame, QString& aSummary);
    QString takeOldMessage(const MLSFrameRecord& aFrame, QString& aSummary);
    QString takeNewMessageChunk(const MLSFrameRecord& aFrame, QString& aSummary);
    QString takeLabelHeader(const MLSFrameRecord& aFrame, QString& aSummary);
    QString takeLabelChunk(const MLSFrameRecord& aFrame, QString& aSummary);
    QString takeRangeErase(const MLSFrameRecord& aFrame, QString& aSummary);
    QString takeRemoteKey(const MLSFrameRecord& aFrame, QString& aSummary);
    QString takeFontChunk(const MLSFrameRecord& aFrame, QString& aSummary);
    QString takeFirmware(const MLSFrameRecord& aFrame, QString& aSummary);
    void startSession();
    QString unfinishedInSession() const;

    QMap<int, MLSPluRecord> mPlus;
    QMap<int, QByteArray> mExtBlocks;
    QMap<int, MLSMessageRecord> mMessages;
    QMap<int, MLSLabelRecord> mLabels;
    QList<MLSRangeErase> mRangeErases;
    int mMessageAreaErases = 0;
    QList<MLSRemoteKey> mRemoteKeys;
    QMap<int, MLSFontRecord> mFonts;
    MLSFirmwareRecord mFirmware;

    // The session's progress.
    int mNextPluFrame = 0;
    QList<int> mSessionLongNames;      // PLU numbers
    QList<int> mSessionLongMessages;   // message numbers
    int mNewMessageNumber = -1;        // the new-structure message whose chunks are coming
    int mNextNewMessageChunk = 0;
    QByteArray mNewMessageData;
    int mLabelType = -1;               // the label whose header came last
    int mNextLabelChunk = 0;
    QMap<int, int> mNextFontChunk;     // by command: the next chunk, counted from the font's first
    // A firmware upload runs from its start frame to its end frame and has no session end;
    // a new session abandons one left unfinished.
    int mNextFirmwareBlock = -1;       // -1: no firmware upload running

    // The last frame taken: the same frame again is a driver's retry after an
    // acknowledgement got lost, which the scale takes once.
    QByteArray mLastTaken;
};
