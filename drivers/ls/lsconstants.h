#pragma once
// The fixed numbers the LS215 driver writes into its frames, kept in one place.
//
// Which values the scales themselves expect is not known here: the ones below are this
// driver's own choice, and the emulated scale only checks that the frames carry them in
// the right form.

#include <QtGlobal>

namespace MLSConstants {

// Closes every session: eight decimal digits, sent as four packed-BCD bytes.
constexpr quint32 sessionCode = 20110515;
// Unlocks a firmware upload: four decimal digits.
constexpr quint32 firmwareUpdateCode = 1105;

} // namespace MLSConstants
